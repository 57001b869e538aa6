#!/usr/bin/env python3
"""Writes the purpose-built ONNX models that the classifier tests load.

Each takes the classifier's input, "mel_spectrogram" float32 [1, 1, 64, 64],
and ignores it: the mean of the input goes through a Gemm whose weights are
zero, so the output is the Gemm's bias, a fixed row of logits. That makes the
classifier's answer known in advance, whatever features a test feeds it.

usage: make_test_models.py OUT_DIR
"""

import math
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17


def constant_logits_model(logits, output_name="logits", output_type=TensorProto.FLOAT):
    count = len(logits)
    nodes = [
        helper.make_node("ReduceMean", ["mel_spectrogram"], ["mean"], axes=[1, 2, 3], keepdims=1),
        helper.make_node("Reshape", ["mean", "row_shape"], ["row"]),
        helper.make_node("Gemm", ["row", "weight", "bias"], ["gemm"], transB=1),
    ]
    if output_type == TensorProto.FLOAT:
        nodes.append(helper.make_node("Identity", ["gemm"], [output_name]))
    else:
        nodes.append(helper.make_node("Cast", ["gemm"], [output_name], to=output_type))
    initializers = [
        numpy_helper.from_array(np.array([1, 1], dtype=np.int64), "row_shape"),
        numpy_helper.from_array(np.zeros((count, 1), dtype=np.float32), "weight"),
        numpy_helper.from_array(np.array(logits, dtype=np.float32), "bias"),
    ]
    graph = helper.make_graph(
        nodes,
        "constant_logits",
        [helper.make_tensor_value_info("mel_spectrogram", TensorProto.FLOAT, [1, 1, 64, 64])],
        [helper.make_tensor_value_info(output_name, output_type, [1, count])],
        initializers,
    )
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    logs = lambda probabilities: [math.log(p) for p in probabilities]
    models = {
        # softmax gives 0.8, 0.1, 0.05, 0.05: a sure Kick.
        "kick_80.onnx": constant_logits_model(logs([0.8, 0.1, 0.05, 0.05])),
        # Four equal logits: 0.25 each, OneShot by the later index, so the
        # rule-based classifier is consulted.
        "equal.onnx": constant_logits_model([0.0, 0.0, 0.0, 0.0]),
        # Three outputs: the fourth probability is missing.
        "three.onnx": constant_logits_model(logs([0.2, 0.7, 0.1])),
        # Six outputs, the largest at index 5 (counts as OneShot).
        "six.onnx": constant_logits_model(logs([0.1, 0.1, 0.1, 0.1, 0.1, 0.5])),
        # An output that is not called "logits".
        "wrong_name.onnx": constant_logits_model(logs([0.8, 0.1, 0.05, 0.05]), "scores"),
        # "logits" of int64 values.
        "int64.onnx": constant_logits_model([5.0, 1.0, 0.0, 0.0], output_type=TensorProto.INT64),
    }
    for name, model in models.items():
        onnx.save(model, os.path.join(out, name))
    with open(os.path.join(out, "garbage.onnx"), "wb") as f:
        f.write(bytes((i * 97 + 13) % 256 for i in range(64)))


if __name__ == "__main__":
    main()
