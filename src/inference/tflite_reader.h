// Reads a TensorFlow Lite flatbuffer (.tflite) into a Graph. Only what the hand models use is understood:
// float32 tensors, float16 constants widened through DEQUANTIZE, int32 shape constants, and the operators
// listed in graph.h. Every offset, length and index in the file is checked before it is used, so a
// truncated, corrupt or hostile file yields a reason, never an out-of-bounds read.
//
// Pure function of its bytes: callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "inference/graph.h"

namespace gestly::inference {

// Parses and validates (checkGraph) a model. On failure returns nothing and sets *reason.
std::optional<Graph> readTflite(std::span<const std::uint8_t> bytes, std::string* reason);

}  // namespace gestly::inference
