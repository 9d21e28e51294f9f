#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a small test voice in the form of a sherpa-onnx-ready Piper VITS voice.

It speaks a short tone per phoneme token instead of words: enough for the whole speech path
(worker, sherpa-onnx, espeak-ng phonemes, ONNX inference, WAV, playback) to run for real where no
real voice is packaged. The output length is proportional to the number of tokens times the length
scale, which the runtime sets to 1/speed, so speed 2.0 halves it.

Usage: generate_test_voice.py MODEL_OUT TOKENS_OUT [--omit=KEY,...] [--costly]

--omit leaves out metadata entries ("all" for every one), for test fixtures of broken voices.
--costly adds a decoder with the layer shapes of a HiFi-GAN-style generator (random weights), so the
voice costs as much compute per second of audio as a medium Piper voice; its output is mixed into the
tone at a level far below it, so the runtime cannot leave it out and the tones stay as they are.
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


# The costly decoder: from one frame per 256 samples, four transposed convolutions upsample x8, x8,
# x2, x2 while the channels halve from 512, each followed by residual blocks of dilated convolutions.
UPSAMPLE_RATES = (8, 8, 2, 2)
INITIAL_CHANNELS = 512
# Kernel sizes and dilations of the residual blocks; calibrated so the voice runs at a real-time
# factor of about 0.2 through the worker on one thread of a desktop core.
RESBLOCK_KERNELS = (3, 5, 7)
RESBLOCK_DILATIONS = ((1, 2, 4), (2, 6, 12), (3, 12, 24))
DECODER_LEVEL = 0.001  # how much of the decoder's output is mixed into the tone
EMBEDDING_ROWS = 64


def decoder_nodes(tokens_per_sample, total):
    """Nodes that take the token of every sample and return 'decoded' [1, 1, total]."""
    rng = np.random.default_rng(20261214)
    nodes = []
    initializers = []

    def weight(name, shape, fan_in):
        initializers.append(
            numpy_helper.from_array((rng.standard_normal(shape) / np.sqrt(fan_in)).astype(np.float32), name=name))
        return name

    hop = int(np.prod(UPSAMPLE_RATES))
    nodes += [
        const("hop", np.array([hop], dtype=np.int64)),
        const("slice_start", np.array([0], dtype=np.int64)),
        const("slice_axis0", np.array([0], dtype=np.int64)),
        const("slice_axis2", np.array([2], dtype=np.int64)),
        const("embedding_rows", np.array(EMBEDDING_ROWS, dtype=np.int64)),
        const("decoder_level", np.array(DECODER_LEVEL, dtype=np.float32)),
        helper.make_node("Reshape", [total, "one_idx"], ["total_1d"]),
        # one frame per hop samples, from the token under its first sample
        helper.make_node("Slice", [tokens_per_sample, "slice_start", "total_1d", "slice_axis0", "hop"],
                         ["frame_tokens"]),
        helper.make_node("Mod", ["frame_tokens", "embedding_rows"], ["frame_rows"]),
        helper.make_node("Gather", [weight("embedding", (EMBEDDING_ROWS, INITIAL_CHANNELS), 1), "frame_rows"],
                         ["frames"], axis=0),
        helper.make_node("Transpose", ["frames"], ["frames_t"], perm=[1, 0]),
        helper.make_node("Unsqueeze", ["frames_t", "zero_axis"], ["x0"]),
    ]
    x = "x0"
    channels = INITIAL_CHANNELS
    for stage, rate in enumerate(UPSAMPLE_RATES):
        out_channels = channels // 2
        up = f"up{stage}"
        nodes.append(helper.make_node("LeakyRelu", [x], [up + "_act"], alpha=0.1))
        nodes.append(helper.make_node(
            "ConvTranspose", [up + "_act", weight(up + "_w", (channels, out_channels, 2 * rate), channels * 2)],
            [up], strides=[rate], pads=[rate // 2, rate // 2], kernel_shape=[2 * rate]))
        channels = out_channels
        x = up
        block_outputs = []
        for kernel, dilations in zip(RESBLOCK_KERNELS, RESBLOCK_DILATIONS):
            y = x
            for dilation in dilations:
                name = f"res{stage}_{kernel}_{dilation}"
                pad = dilation * (kernel - 1) // 2
                nodes.append(helper.make_node("LeakyRelu", [y], [name + "_act"], alpha=0.1))
                nodes.append(helper.make_node(
                    "Conv", [name + "_act", weight(name + "_w", (channels, channels, kernel), channels * kernel)],
                    [name + "_conv"], dilations=[dilation], pads=[pad, pad], kernel_shape=[kernel]))
                nodes.append(helper.make_node("Add", [y, name + "_conv"], [name]))
                y = name
            block_outputs.append(y)
        mean = f"res{stage}_mean"
        nodes.append(helper.make_node("Mean", block_outputs, [mean]))
        x = mean
    nodes += [
        helper.make_node("LeakyRelu", [x], ["post_act"], alpha=0.1),
        helper.make_node("Conv", ["post_act", weight("post_w", (1, channels, 7), channels * 7)], ["post"],
                         pads=[3, 3], kernel_shape=[7]),
        helper.make_node("Slice", ["post", "slice_start", "total_1d", "slice_axis2"], ["post_cut"]),
        helper.make_node("Tanh", ["post_cut"], ["post_tanh"]),
        helper.make_node("Mul", ["post_tanh", "decoder_level"], ["decoded"]),
    ]
    return nodes, initializers


def build_model(omit=(), costly=False):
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
    ]
    decoder, decoder_initializers = decoder_nodes("token_ids", "total") if costly else ([], [])
    if costly:
        nodes += decoder + [
            helper.make_node("Unsqueeze", ["samples", "output_axes"], ["tone"]),
            helper.make_node("Add", ["tone", "decoded"], ["output"]),
        ]
    else:
        nodes.append(helper.make_node("Unsqueeze", ["samples", "output_axes"], ["output"]))
    initializers = decoder_initializers + [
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
    costly = "--costly" in sys.argv[1:]
    args = [a for a in sys.argv[1:] if not a.startswith("--omit=") and a != "--costly"]
    omit = [k for a in sys.argv[1:] if a.startswith("--omit=") for k in a[len("--omit="):].split(",")]
    if len(args) != 2:
        sys.exit(__doc__)
    onnx.save(build_model(omit, costly), args[0])
    write_tokens(args[1])


if __name__ == "__main__":
    main()
