#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a small test voice in the form of a sherpa-onnx-ready Piper VITS voice.

It speaks a short tone per phoneme token instead of words: enough for the whole speech path
(worker, sherpa-onnx, espeak-ng phonemes, ONNX inference, WAV, playback) to run for real where no
real voice is packaged. The output length is proportional to the number of tokens times the length
scale, which the runtime sets to 1/speed, so speed 2.0 halves it.

Usage: generate_test_voice.py MODEL_OUT TOKENS_OUT [--omit=KEY,...]

--omit leaves out metadata entries ("all" for every one), for test fixtures of broken voices.
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

SAMPLE_RATE = 22050
SAMPLES_PER_TOKEN = 512  # at length scale 1.0; even, so speed 2.0 halves the count exactly
TABLE_ROWS = 32
TABLE_WIDTH = 1024  # 32 x 1024 floats: 128 KiB, above the engine's 100 KiB floor for a model

# Piper's phoneme symbols as espeak-ng writes them for English, one code point each.
SYMBOLS = (
    ["_", "^", "$", " ", "!", "'", "(", ")", ",", "-", ".", ":", ";", "?"]
    + [chr(c) for c in range(ord("a"), ord("z") + 1)]
    + list("æçðøħŋœǀǁǂǃɐɑɒɓɔɕɖɗɘəɚɛɜɞɟɠɡɢɣɤɥɦɧɨɪɫɬɭɮɯɰɱɲɳɴɵɶɸɹɺɻɽɾʀʁʂʃʄʈʉʊʋʌʍʎʏʐʑʒʔʕʘʙʛʜʝʟʡʢʲˈˌːˑ˞βθχᵻⱱ")
    + ["\u0303", "\u0329", "\u030a", "\u0361", "\u2191", "\u2193", "\u2192", "\u2197", "\u2198"]
)


def wavetable():
    # Whole numbers of cycles per row, so a row loops without a click.
    t = np.arange(TABLE_WIDTH, dtype=np.float64) / TABLE_WIDTH
    rows = [0.3 * np.sin(2 * np.pi * (8 + 3 * r) * t) for r in range(TABLE_ROWS)]
    return np.concatenate(rows).astype(np.float32)


def const(name, value):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(value, name=name + "_value"))


def build_model(omit=()):
    nodes = [
        const("zero_i", np.array(0, dtype=np.int64)),
        const("one_i", np.array(1, dtype=np.int64)),
        const("one_idx", np.array([1], dtype=np.int64)),
        const("per_token", np.array(SAMPLES_PER_TOKEN, dtype=np.float32)),
        const("rows", np.array(TABLE_ROWS, dtype=np.int64)),
        const("width", np.array(TABLE_WIDTH, dtype=np.int64)),
        const("length_scale_idx", np.array(1, dtype=np.int64)),
        # tokens per sample position
        helper.make_node("Shape", ["input"], ["input_shape"]),
        helper.make_node("Gather", ["input_shape", "one_i"], ["n_tokens"], axis=0),
        helper.make_node("Cast", ["n_tokens"], ["n_tokens_f"], to=TensorProto.FLOAT),
        helper.make_node("Gather", ["scales", "length_scale_idx"], ["length_scale"], axis=0),
        helper.make_node("Mul", ["per_token", "length_scale"], ["step"]),
        helper.make_node("Mul", ["n_tokens_f", "step"], ["total_f"]),
        helper.make_node("Floor", ["total_f"], ["total_floor"]),
        helper.make_node("Cast", ["total_floor"], ["total"], to=TensorProto.INT64),
        helper.make_node("Range", ["zero_i", "total", "one_i"], ["positions"]),
        helper.make_node("Cast", ["positions"], ["positions_f"], to=TensorProto.FLOAT),
        helper.make_node("Div", ["positions_f", "step"], ["token_pos_f"]),
        helper.make_node("Floor", ["token_pos_f"], ["token_pos_floor"]),
        helper.make_node("Cast", ["token_pos_floor"], ["token_pos_raw"], to=TensorProto.INT64),
        helper.make_node("Sub", ["n_tokens", "one_i"], ["last_token"]),
        helper.make_node("Min", ["token_pos_raw", "last_token"], ["token_pos"]),
        helper.make_node("Squeeze", ["input", "zero_axis"], ["tokens"]),
        helper.make_node("Gather", ["tokens", "token_pos"], ["token_ids"], axis=0),
        # one tone per token id, read from the wavetable
        helper.make_node("Mod", ["token_ids", "rows"], ["row"]),
        helper.make_node("Mod", ["positions", "width"], ["column"]),
        helper.make_node("Mul", ["row", "width"], ["row_start"]),
        helper.make_node("Add", ["row_start", "column"], ["table_index"]),
        helper.make_node("Gather", ["wavetable", "table_index"], ["samples"], axis=0),
        helper.make_node("Unsqueeze", ["samples", "output_axes"], ["output"]),
    ]
    initializers = [
        numpy_helper.from_array(wavetable(), name="wavetable"),
        numpy_helper.from_array(np.array([0], dtype=np.int64), name="zero_axis"),
        numpy_helper.from_array(np.array([0, 1], dtype=np.int64), name="output_axes"),
    ]
    inputs = [
        helper.make_tensor_value_info("input", TensorProto.INT64, [1, "phonemes"]),
        helper.make_tensor_value_info("input_lengths", TensorProto.INT64, [1]),
        helper.make_tensor_value_info("scales", TensorProto.FLOAT, [3]),
    ]
    outputs = [helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 1, "samples"])]
    graph = helper.make_graph(nodes, "quillwave_test_voice", inputs, outputs, initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="quillwave")
    model.ir_version = 7
    metadata = {
        "model_type": "vits",
        "comment": "piper",
        "language": "English",
        "voice": "en-us",
        "n_speakers": "1",
        "sample_rate": str(SAMPLE_RATE),
        "has_espeak": "1",
    }
    for key, value in metadata.items():
        if key in omit or "all" in omit:
            continue
        entry = model.metadata_props.add()
        entry.key = key
        entry.value = value
    onnx.checker.check_model(model)
    return model


def write_tokens(path):
    assert len(set(SYMBOLS)) == len(SYMBOLS), "duplicate symbol"
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        for index, symbol in enumerate(SYMBOLS):
            assert len(symbol) == 1
            out.write(f"{symbol} {index}\n")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--omit=")]
    omit = [k for a in sys.argv[1:] if a.startswith("--omit=") for k in a[len("--omit="):].split(",")]
    if len(args) != 2:
        sys.exit(__doc__)
    onnx.save(build_model(omit), args[0])
    write_tokens(args[1])


if __name__ == "__main__":
    main()
