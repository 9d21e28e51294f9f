#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Turns an upstream Piper voice into the sherpa-onnx-ready form the build packages.

A Piper voice is a model file VOICE.onnx and its configuration VOICE.onnx.json. The speech runtime
reads what it needs from the model's metadata and from a tokens.txt beside it, so this tool writes
OUTPUT/{id}/{id}.onnx (the model with the metadata added) and OUTPUT/{id}/tokens.txt (from the
configuration's phoneme id map). Point the build's QUILLWAVE_VOICES_DIR at OUTPUT.

Usage: convert_piper_voice.py VOICE.onnx VOICE.onnx.json OUTPUT [ID]
       (ID defaults to the model's file name without .onnx, e.g. en_US-amy-medium)
"""
import json
import os
import sys

import onnx


def metadata_of(config):
    espeak_voice = config.get("espeak", {}).get("voice")
    if not espeak_voice:
        sys.exit("the configuration names no espeak voice (espeak.voice)")
    return {
        "model_type": "vits",
        "comment": "piper",
        "language": config.get("language", {}).get("name_english", "English"),
        "voice": espeak_voice,
        "n_speakers": str(config.get("num_speakers", 1)),
        "sample_rate": str(config["audio"]["sample_rate"]),
        "has_espeak": "1",
    }


def write_tokens(config, path):
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        for symbol, ids in config["phoneme_id_map"].items():
            if len(symbol) != 1:
                sys.exit(f"phoneme {symbol!r} is not one code point; the runtime cannot read it")
            # The space symbol's line is the space itself, a separating space and the id.
            out.write(f"{symbol} {ids[0]}\n")


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    model_path, config_path, output = sys.argv[1:4]
    voice_id = sys.argv[4] if len(sys.argv) == 5 else os.path.basename(model_path).removesuffix(".onnx")

    with open(config_path, encoding="utf-8") as f:
        config = json.load(f)
    model = onnx.load(model_path)
    wanted = metadata_of(config)
    kept = [p for p in model.metadata_props if p.key not in wanted]
    del model.metadata_props[:]
    model.metadata_props.extend(kept)
    for key, value in wanted.items():
        entry = model.metadata_props.add()
        entry.key = key
        entry.value = value

    folder = os.path.join(output, voice_id)
    os.makedirs(folder, exist_ok=True)
    onnx.save(model, os.path.join(folder, voice_id + ".onnx"))
    write_tokens(config, os.path.join(folder, "tokens.txt"))
    print(f"wrote {folder}/{voice_id}.onnx and tokens.txt")


if __name__ == "__main__":
    main()
