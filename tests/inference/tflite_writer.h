// A small .tflite writer for tests and fuzz seeds: builds flatbuffers by hand, parents first and children
// after them (flatbuffer offsets point forward), so tests can make tiny models, hostile ones included.
// Test-only.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace gestly::inference::testing {

// One flatbuffer table under construction.
class FbTable {
 public:
  // Stores the value's bytes as they lie in memory, so T must have exactly the width the schema
  // gives the field, and the host must be little-endian as flatbuffers are. Fields are appended
  // without looking for an earlier one with the same id.
  template <class T>
  FbTable& scalar(int id, T value) {
    Field f;
    f.id = id;
    f.bytes.resize(sizeof(T));
    std::memcpy(f.bytes.data(), &value, sizeof(T));
    fields_.push_back(std::move(f));
    return *this;
  }
  // Takes the child by value: later changes to the caller's table do not reach this one.
  FbTable& table(int id, FbTable child) {
    Field f;
    f.id = id;
    f.kind = Kind::table;
    f.tables.push_back(std::move(child));
    fields_.push_back(std::move(f));
    return *this;
  }
  FbTable& tables(int id, std::vector<FbTable> children) {
    Field f;
    f.id = id;
    f.kind = Kind::tables;
    f.tables = std::move(children);
    fields_.push_back(std::move(f));
    return *this;
  }
  // A vector of `count` elements whose bytes are `bytes` (a string is a byte vector with a trailing zero).
  FbTable& vector(int id, std::vector<std::uint8_t> bytes, std::uint32_t count, std::size_t align = 4) {
    // `count` is written as given and not checked against the bytes, which is how a string can
    // leave its trailing zero out of its length.
    Field f;
    f.id = id;
    f.kind = Kind::vector;
    f.bytes = std::move(bytes);
    f.count = count;
    f.align = align;
    fields_.push_back(std::move(f));
    return *this;
  }
  FbTable& ints(int id, const std::vector<std::int32_t>& values) {
    std::vector<std::uint8_t> bytes(values.size() * 4);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return vector(id, std::move(bytes), static_cast<std::uint32_t>(values.size()));
  }
  FbTable& string(int id, const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return vector(id, std::move(bytes), static_cast<std::uint32_t>(text.size()));
  }

  // The whole buffer with this table as root and `identifier` (4 bytes) after the root offset.
  std::vector<std::uint8_t> finish(const char* identifier = "TFL3") const {
    // Reserves the 8-byte header first, so that positions in `out` are already final file
    // positions. The root offset is filled in once write() has returned the root's place.
    std::vector<std::uint8_t> out(8, 0);
    std::memcpy(out.data() + 4, identifier, 4);
    const std::size_t root = write(out);
    put32(out, 0, static_cast<std::uint32_t>(root));
    return out;
  }

 private:
  enum class Kind { scalar, table, tables, vector };
  // Which members count depends on the kind: a scalar uses `bytes`; a vector uses `bytes`, `count`
  // and `align`; `table` and `tables` use `tables`, the former with exactly one entry.
  struct Field {
    int id = 0;
    Kind kind = Kind::scalar;
    std::vector<std::uint8_t> bytes;
    std::vector<FbTable> tables;
    std::uint32_t count = 0;
    std::size_t align = 4;
  };

  // Aligns the absolute position in the file, which works because `out` begins at file position 0.
  static void pad(std::vector<std::uint8_t>& out, std::size_t align) {
    while (out.size() % align) out.push_back(0);
  }
  // Overwrites four bytes that must already exist; callers resize `out` first.
  static void put32(std::vector<std::uint8_t>& out, std::size_t pos, std::uint32_t v) {
    std::memcpy(out.data() + pos, &v, 4);
  }
  static void put16(std::vector<std::uint8_t>& out, std::size_t pos, std::uint16_t v) {
    std::memcpy(out.data() + pos, &v, 2);
  }

  // Writes the table (vtable first, then the table) and its children after it; returns the table's position.
  std::size_t write(std::vector<std::uint8_t>& out) const {
    // Starting from -1 gives a table without fields a vtable of just its 4 header bytes.
    int maxId = -1;
    for (const Field& f : fields_) maxId = std::max(maxId, f.id);
    // Inline layout: soffset, then each field at a 4- or 8-aligned spot.
    std::vector<std::size_t> at(fields_.size());
    // The first 4 bytes of a table hold the distance to its vtable, so fields start at 4.
    std::size_t size = 4;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      // Anything but a scalar takes a 4-byte offset here, with its contents placed later in the
      // file.
      const std::size_t width = fields_[i].kind == Kind::scalar ? fields_[i].bytes.size() : 4;
      const std::size_t align = width >= 8 ? 8 : 4;
      // Rounds up to the field's alignment. Fields of 1, 4, 4 and 1 bytes land at 4, 8, 12 and 16,
      // for a size of 17.
      size = (size + align - 1) / align * align;
      at[i] = size;
      size += width;
    }
    pad(out, 4);
    const std::size_t vtable = out.size();
    // Two 16-bit header words plus one entry for each id up to the highest. Ids never set keep the
    // zero from the resize, which a reader takes as absent and replaces with the default.
    const std::size_t vtableSize = 4 + 2 * static_cast<std::size_t>(maxId + 1);
    out.resize(out.size() + vtableSize, 0);
    pad(out, 4);
    const std::size_t table = out.size();
    // The whole table body is reserved before any child is written. Children therefore land after
    // it, and their unsigned offsets stay positive.
    out.resize(out.size() + size, 0);
    put16(out, vtable, static_cast<std::uint16_t>(vtableSize));
    put16(out, vtable + 2, static_cast<std::uint16_t>(size));
    // A reader finds the vtable by subtracting this value from the table's position, so it is
    // positive when the vtable comes first.
    put32(out, table, static_cast<std::uint32_t>(static_cast<std::int32_t>(table - vtable)));
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const Field& f = fields_[i];
      // Entries are placed by id, not by the order of adding. If an id was added twice, the later
      // field overwrites the entry and the earlier bytes stay behind unreferenced.
      put16(out, vtable + 4 + 2 * static_cast<std::size_t>(f.id), static_cast<std::uint16_t>(at[i]));
      // Kept as an index rather than a pointer, because writing children grows `out` and may move
      // its storage.
      const std::size_t slot = table + at[i];
      switch (f.kind) {
        case Kind::scalar:
          std::memcpy(out.data() + slot, f.bytes.data(), f.bytes.size());
          break;
        case Kind::table:
          // Offsets count from the slot that holds them, and the target is the child table itself,
          // not the vtable in front of it.
          put32(out, slot, static_cast<std::uint32_t>(f.tables[0].write(out) - slot));
          break;
        case Kind::vector: {
          // Align the elements, not the length word.
          while ((out.size() + 4) % f.align) out.push_back(0);
          // The offset leads to the length word. With 16-byte alignment that word sits at a
          // position such as 12 or 28, so the elements begin at 16 or 32.
          const std::size_t start = out.size();
          out.resize(out.size() + 4, 0);
          put32(out, start, f.count);
          out.insert(out.end(), f.bytes.begin(), f.bytes.end());
          put32(out, slot, static_cast<std::uint32_t>(start - slot));
          break;
        }
        case Kind::tables: {
          pad(out, 4);
          const std::size_t start = out.size();
          // Makes room for the count and all element offsets at once, since each child written
          // afterwards goes to the end of `out`.
          out.resize(out.size() + 4 + 4 * f.tables.size(), 0);
          put32(out, start, static_cast<std::uint32_t>(f.tables.size()));
          put32(out, slot, static_cast<std::uint32_t>(start - slot));
          for (std::size_t k = 0; k < f.tables.size(); ++k) {
            const std::size_t element = start + 4 + 4 * k;
            // Each offset is relative to its own element, not to the start of the vector.
            put32(out, element, static_cast<std::uint32_t>(f.tables[k].write(out) - element));
          }
          break;
        }
      }
    }
    return table;
  }

  std::vector<Field> fields_;
};

// The parts of a .tflite model, spelled with the schema's numbers.
struct TfliteSpec {
  struct Tensor {
    std::vector<std::int32_t> shape;
    std::int8_t type = 0;  // 0 float32, 1 float16, 2 int32
    // 0 selects the empty first buffer, which means the tensor has no stored data.
    std::uint32_t buffer = 0;
    std::string name;
  };
  struct Op {
    std::uint32_t opcode = 0;  // index into `opcodes`
    std::vector<std::int32_t> inputs;
    std::vector<std::int32_t> outputs;
    // Tells a reader which options table follows; written only when `options` is set.
    std::uint8_t optionsType = 0;
    // Copies of a spec share this table, so clone it before changing it in one copy.
    std::shared_ptr<FbTable> options;
  };
  std::vector<std::int32_t> opcodes;  // builtin codes
  // Starts with one empty buffer at index 0, so the add functions hand out indices from 1 on.
  std::vector<std::vector<std::uint8_t>> buffers{{}};
  std::vector<Tensor> tensors;
  std::vector<Op> ops;
  std::vector<std::int32_t> inputs;
  std::vector<std::int32_t> outputs;

  std::uint32_t addBuffer(const std::vector<float>& values) {
    std::vector<std::uint8_t> bytes(values.size() * 4);
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    buffers.push_back(std::move(bytes));
    return static_cast<std::uint32_t>(buffers.size() - 1);
  }
  std::uint32_t addIntBuffer(const std::vector<std::int32_t>& values) {
    std::vector<std::uint8_t> bytes(values.size() * 4);
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    buffers.push_back(std::move(bytes));
    return static_cast<std::uint32_t>(buffers.size() - 1);
  }
  std::int32_t addTensor(std::vector<std::int32_t> shape, std::int8_t type = 0, std::uint32_t buffer = 0,
                         std::string name = "") {
    // Named after the index the tensor is about to get.
    if (name.empty()) name = "t" + std::to_string(tensors.size());
    tensors.push_back({std::move(shape), type, buffer, std::move(name)});
    return static_cast<std::int32_t>(tensors.size() - 1);
  }

  // Turns the parts into tables and writes them without checking indices, shapes or sizes, so a
  // deliberately broken spec reaches the reader as it stands. The spec itself is not changed and
  // can be written again.
  std::vector<std::uint8_t> bytes() const {
    std::vector<FbTable> codes;
    for (std::int32_t code : opcodes) {
      FbTable t;
      // The schema keeps the code twice: an old 8-bit field, which is capped at 127, and a full
      // 32-bit one in field 3.
      t.scalar<std::int8_t>(0, static_cast<std::int8_t>(code < 127 ? code : 127))
          .scalar<std::int32_t>(3, code);
      codes.push_back(std::move(t));
    }
    std::vector<FbTable> bufferTables;
    for (const auto& data : buffers) {
      FbTable t;
      // An empty buffer gets a table without a data field rather than a vector of length zero. The
      // 16 aligns the stored values.
      if (!data.empty()) t.vector(0, data, static_cast<std::uint32_t>(data.size()), 16);
      bufferTables.push_back(std::move(t));
    }
    std::vector<FbTable> tensorTables;
    for (const Tensor& tensor : tensors) {
      FbTable t;
      t.ints(0, tensor.shape)
          .scalar<std::int8_t>(1, tensor.type)
          .scalar<std::uint32_t>(2, tensor.buffer)
          .string(3, tensor.name);
      tensorTables.push_back(std::move(t));
    }
    std::vector<FbTable> opTables;
    for (const Op& op : ops) {
      FbTable t;
      t.scalar<std::uint32_t>(0, op.opcode).ints(1, op.inputs).ints(2, op.outputs);
      // Type and table form a flatbuffer union, so both are written or neither is.
      if (op.options) t.scalar<std::uint8_t>(3, op.optionsType).table(4, *op.options);
      opTables.push_back(std::move(t));
    }
    FbTable subgraph;
    subgraph.tables(0, std::move(tensorTables))
        .ints(1, inputs)
        .ints(2, outputs)
        .tables(3, std::move(opTables));
    FbTable model;
    // Field 0 is the schema version. Field 3 is skipped and reads as absent. The buffers are added
    // last, so their data ends the file.
    model.scalar<std::uint32_t>(0, 3)
        .tables(1, std::move(codes))
        .tables(2, {std::move(subgraph)})
        .tables(4, std::move(bufferTables));
    return model.finish();
  }
};

// A one-convolution model: input [1,H,W,C] float32 -> CONV_2D 3x3 SAME stride 1 with `outChannels`, RELU6,
// weights stored as float16 and widened by DEQUANTIZE, -> LOGISTIC.
inline TfliteSpec tinyConvModel(int h = 4, int w = 4, int c = 2, int outChannels = 3) {
  TfliteSpec spec;
  spec.opcodes = {6 /*DEQUANTIZE*/, 3 /*CONV_2D*/, 14 /*LOGISTIC*/};
  // Tests refer to these tensors by number, so the order of the addTensor() calls must stay as it
  // is.
  const std::int32_t input = spec.addTensor({1, h, w, c}, 0, 0, "input_1");
  // Two bytes per weight: the defaults give 3 * 9 * 2 = 54 weights in 108 bytes.
  std::vector<std::uint8_t> half(static_cast<std::size_t>(outChannels * 9 * c) * 2);
  // The bit pattern climbs from 0x3000 to 0x3600 and starts again after seven weights.
  for (std::size_t i = 0; i < half.size() / 2; ++i) {
    const std::uint16_t v = static_cast<std::uint16_t>(0x3000 + (i % 7) * 0x100);  // 0.125 .. 0.875
    std::memcpy(half.data() + 2 * i, &v, 2);
  }
  spec.buffers.push_back(half);
  const auto halfBuffer = static_cast<std::uint32_t>(spec.buffers.size() - 1);
  const std::int32_t filter16 = spec.addTensor({outChannels, 3, 3, c}, 1, halfBuffer, "filter_fp16");
  // Has the float16 tensor's shape but no buffer, because DEQUANTIZE is the operator that produces
  // it.
  const std::int32_t filter = spec.addTensor({outChannels, 3, 3, c}, 0, 0, "filter");
  const std::int32_t bias =
      spec.addTensor({outChannels}, 0, spec.addBuffer(std::vector<float>(outChannels, 0.1f)), "bias");
  const std::int32_t conv = spec.addTensor({1, h, w, outChannels}, 0, 0, "conv");
  const std::int32_t out = spec.addTensor({1, h, w, outChannels}, 0, 0, "Identity");
  // Has to come before the convolution, which reads the widened filter.
  spec.ops.push_back({0, {filter16}, {filter}, 0, nullptr});
  auto convOptions = std::make_shared<FbTable>();
  // In field order: SAME padding, stride 1 in both directions, and RELU6 as fused activation.
  convOptions->scalar<std::int8_t>(0, 0)
      .scalar<std::int32_t>(1, 1)
      .scalar<std::int32_t>(2, 1)
      .scalar<std::int8_t>(3, 3);
  spec.ops.push_back({1, {input, filter, bias}, {conv}, 1, convOptions});
  spec.ops.push_back({2, {conv}, {out}, 0, nullptr});
  spec.inputs = {input};
  spec.outputs = {out};
  return spec;
}

// A small model that uses every supported operator once, with the options the hand models use:
// input [1,4,4,2] -> PAD (channels to 4) -> DEPTHWISE_CONV_2D 3x3 -> PRELU -> ADD (with the padded input)
// -> MAX_POOL_2D 2x2/2 -> RESIZE_BILINEAR to 4x4 -> CONV_2D 1x1 -> MEAN -> FULLY_CONNECTED -> LOGISTIC
// (output 0), and the convolution RESHAPEd to [1,16,3] and CONCATENATEd with itself on axis 1 (output 1).
inline TfliteSpec allOpsModel() {
  TfliteSpec spec;
  // Each enumerator is a position in `opcodes` below, so the two lists must keep the same order;
  // `dw` is 1 and selects code 4.
  enum : std::uint32_t { pad, dw, prelu, add, pool, resize, conv, mean, fc, logistic, reshape, concat };
  spec.opcodes = {34, 4, 54, 0, 17, 23, 3, 40, 9, 14, 22, 2};
  std::uint32_t seed = 12345;
  const auto values = [&](std::size_t n) {
    std::vector<float> v(n);
    for (float& x : v) {
      // Unsigned overflow wraps by definition, so the sequence is the same everywhere. The lambda
      // changes the shared seed, which gives each constant different values, and adding a constant
      // shifts those after it.
      seed = seed * 1664525u + 1013904223u;
      // The top 24 bits fit a float exactly; dividing by 2^24 and subtracting 0.5 gives values
      // from -0.5 up to but not including 0.5.
      x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return v;
  };
  const auto constant = [&](std::vector<std::int32_t> shape) {
    std::size_t n = 1;
    for (auto d : shape) n *= static_cast<std::size_t>(d);
    return spec.addTensor(shape, 0, spec.addBuffer(values(n)));
  };
  const auto ints = [&](std::vector<std::int32_t> shape, std::vector<std::int32_t> v) {
    return spec.addTensor(std::move(shape), 2, spec.addIntBuffer(v));
  };
  const auto table = [] { return std::make_shared<FbTable>(); };

  const auto input = spec.addTensor({1, 4, 4, 2}, 0, 0, "input_1");
  const auto padded = spec.addTensor({1, 4, 4, 4});
  // Only the last (before, after) pair is not zero: 2 channels plus 2 after them make 4.
  spec.ops.push_back({pad, {input, ints({4, 2}, {0, 0, 0, 0, 0, 0, 0, 2})}, {padded}, 0, nullptr});
  const auto dwOut = spec.addTensor({1, 4, 4, 4});
  auto dwOptions = table();
  dwOptions->scalar<std::int8_t>(0, 0)
      .scalar<std::int32_t>(1, 1)
      .scalar<std::int32_t>(2, 1)
      .scalar<std::int32_t>(3, 1);
  // Elements of a braced list are evaluated from left to right, so the filter draws its values
  // before the bias on any compiler.
  spec.ops.push_back({dw, {padded, constant({1, 3, 3, 4}), constant({4})}, {dwOut}, 2, dwOptions});
  const auto preluOut = spec.addTensor({1, 4, 4, 4});
  spec.ops.push_back({prelu, {dwOut, constant({1, 1, 4})}, {preluOut}, 0, nullptr});
  const auto sum = spec.addTensor({1, 4, 4, 4});
  auto addOptions = table();
  addOptions->scalar<std::int8_t>(0, 1);
  // `padded` is read here a second time, so its storage must outlast the depthwise convolution.
  spec.ops.push_back({add, {preluOut, padded}, {sum}, 11, addOptions});
  const auto pooled = spec.addTensor({1, 2, 2, 4});
  auto poolOptions = table();
  // VALID padding, then stride 2 and window 2 in both directions, which takes 4x4 to 2x2.
  poolOptions->scalar<std::int8_t>(0, 1)
      .scalar<std::int32_t>(1, 2)
      .scalar<std::int32_t>(2, 2)
      .scalar<std::int32_t>(3, 2)
      .scalar<std::int32_t>(4, 2);
  spec.ops.push_back({pool, {sum}, {pooled}, 5, poolOptions});
  const auto resized = spec.addTensor({1, 4, 4, 4});
  auto resizeOptions = table();
  // Sets only the half-pixel flag; the fields before it, align-corners among them, stay absent and
  // read as their defaults.
  resizeOptions->scalar<std::uint8_t>(3, 1);
  spec.ops.push_back({resize, {pooled, ints({2}, {4, 4})}, {resized}, 15, resizeOptions});
  const auto convOut = spec.addTensor({1, 4, 4, 3});
  auto convOptions = table();
  convOptions->scalar<std::int8_t>(0, 1)
      .scalar<std::int32_t>(1, 1)
      .scalar<std::int32_t>(2, 1)
      .scalar<std::int8_t>(3, 3);
  // The graph forks at this result: the mean leads to output 0 and the reshape to output 1.
  spec.ops.push_back({conv, {resized, constant({3, 1, 1, 4}), constant({3})}, {convOut}, 1, convOptions});
  const auto averaged = spec.addTensor({1, 3});
  auto meanOptions = table();
  // Not keeping the reduced axes turns [1,4,4,3] into [1,3], the row of 3 that the fully connected
  // weights expect.
  meanOptions->scalar<std::uint8_t>(0, 0);
  spec.ops.push_back({mean, {convOut, ints({2}, {1, 2})}, {averaged}, 27, meanOptions});
  const auto dense = spec.addTensor({1, 2});
  auto fcOptions = table();
  fcOptions->scalar<std::int8_t>(0, 0);
  spec.ops.push_back({fc, {averaged, constant({2, 3}), constant({2})}, {dense}, 8, fcOptions});
  const auto score = spec.addTensor({1, 2}, 0, 0, "Identity");
  spec.ops.push_back({logistic, {dense}, {score}, 0, nullptr});
  const auto flat = spec.addTensor({1, 16, 3});
  auto reshapeOptions = table();
  reshapeOptions->ints(0, {1, 16, 3});
  // The target shape is given both as a tensor and in the options, and the two must agree: 4 * 4 *
  // 3 = 16 * 3 = 48 values.
  spec.ops.push_back({reshape, {convOut, ints({3}, {1, 16, 3})}, {flat}, 17, reshapeOptions});
  const auto joined = spec.addTensor({1, 32, 3}, 0, 0, "Identity_1");
  auto concatOptions = table();
  concatOptions->scalar<std::int32_t>(0, 1);
  // The same tensor appears twice, so axis 1 grows from 16 to 32 and the second half repeats the
  // first.
  spec.ops.push_back({concat, {flat, flat}, {joined}, 10, concatOptions});
  spec.inputs = {input};
  // The order fixes the output numbers: the scores are output 0 and the joined tensor is output 1.
  spec.outputs = {score, joined};
  return spec;
}

}  // namespace gestly::inference::testing
