/*
 * Parses a TensorFlow Lite flatbuffer into a Graph that owns copies of its names and constants, so
 * the bytes can go once the call returns. Reader walks the file through Table, which follows
 * offsets, and Bytes, which checks positions before reading. The order is fixed: operator codes
 * and buffers come first, then the tensors that refer to buffers, then the operators, and last the
 * tensors no operator turned into constants. A problem found on the way is thrown as a Failure and
 * becomes a reason string in readTflite.
 */
#include "inference/tflite_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace gestly::inference {

namespace {

// Field numbers of the TensorFlow Lite schema, for the tables we read.
namespace field {
// Model
constexpr int modelOperatorCodes = 1, modelSubgraphs = 2, modelBuffers = 4;
// OperatorCode
constexpr int codeDeprecatedBuiltin = 0, codeCustom = 1, codeBuiltin = 3;
// SubGraph
constexpr int subgraphTensors = 0, subgraphInputs = 1, subgraphOutputs = 2, subgraphOperators = 3;
// Tensor
constexpr int tensorShape = 0, tensorType = 1, tensorBuffer = 2, tensorName = 3, tensorSparsity = 6;
// Buffer
constexpr int bufferData = 0, bufferOffset = 1;
// Operator
constexpr int opCodeIndex = 0, opInputs = 1, opOutputs = 2, opOptionsType = 3, opOptions = 4;
}  // namespace field

// BuiltinOperator codes.
enum Builtin : std::int32_t {
  kAdd = 0,
  kConcatenation = 2,
  kConv2d = 3,
  kDepthwiseConv2d = 4,
  // Has no OpKind: it is carried out during loading and does not reach the graph.
  kDequantize = 6,
  kFullyConnected = 9,
  kLogistic = 14,
  kMaxPool2d = 17,
  kReshape = 22,
  kResizeBilinear = 23,
  kPad = 34,
  kMean = 40,
  kPrelu = 54,
};

// TensorType codes.
enum TensorType : std::int8_t { kFloat32 = 0, kFloat16 = 1, kInt32 = 2 };

// BuiltinOptions union tags.
enum OptionsType : std::uint8_t {
  // Also the value read when the tag is left out of the file.
  kNoOptions = 0,
  kConv2dOptions = 1,
  kDepthwiseConv2dOptions = 2,
  kPool2dOptions = 5,
  kFullyConnectedOptions = 8,
  kConcatenationOptions = 10,
  kAddOptions = 11,
  kResizeBilinearOptions = 15,
  kReshapeOptions = 17,
  kReducerOptions = 27,
};

// These bound the lists before they are walked. A list entry is only a 4-byte offset and many may
// point at the same table, so the file's size alone is a weak limit on the work. kMaxOperators
// also bounds the operator code list.
constexpr std::uint32_t kMaxTensors = 1u << 16;
constexpr std::uint32_t kMaxOperators = 1u << 16;
constexpr std::uint32_t kMaxBuffers = 1u << 16;

// Not derived from std::exception; readTflite catches it by this type.
struct Failure {
  std::string reason;
};

// Being noreturn lets functions such as readPadding end in a call to it without returning a value.
[[noreturn]] void fail(std::string reason) {
  throw Failure{std::move(reason)};
}

// The file's bytes with checked little-endian reads.
class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}

  std::size_t size() const { return data_.size(); }

  // Compares the length with the bytes that remain, since pos + length could wrap around. The
  // first test keeps the subtraction from going below zero. In a 100-byte file, position 98 with
  // length 4 fails because 4 > 2, while position 100 with length 0 passes.
  void require(std::uint64_t pos, std::uint64_t length, const char* what) const {
    if (pos > data_.size() || length > data_.size() - pos) fail(std::string(what) + " lies outside the file");
  }

  template <class T>
  T read(std::uint64_t pos, const char* what) const {
    require(pos, sizeof(T), what);
    T value;
    // Copied rather than cast, because a position taken from the file may not be aligned for T.
    // The bytes are taken as they lie, which suits a little-endian host.
    std::memcpy(&value, data_.data() + pos, sizeof(T));
    return value;
  }

  // Does no check of its own: the caller must have established that the bytes it will read are
  // there.
  const std::uint8_t* at(std::size_t pos) const { return data_.data() + pos; }

 private:
  std::span<const std::uint8_t> data_;
};

// A checked range in the file. `start` is past the 4-byte length word, and the default, zero
// length, stands for an absent field.
struct Vector {
  std::size_t start = 0;  // first element
  std::uint32_t length = 0;
};

// One flatbuffer table: its position, its vtable, and checked access to its fields.
class Table {
 public:
  // Checks the whole extent of the vtable and of the table once, so later lookups need only
  // compare with vtableSize_ and tableSize_. `what` is kept as a pointer for error messages and
  // must outlive the table, as must `bytes`.
  Table(const Bytes& bytes, std::uint64_t pos, const char* what) : bytes_(&bytes), what_(what) {
    bytes.require(pos, 4, what);
    pos_ = static_cast<std::size_t>(pos);
    const auto back = bytes.read<std::int32_t>(pos_, what);
    // The table starts with a signed distance that is subtracted from its position: at 100 with
    // distance 20 the vtable is at 80. A negative distance puts it after the table, hence the
    // signed 64-bit arithmetic and the tests on both sides.
    const std::int64_t vtable = static_cast<std::int64_t>(pos_) - back;
    if (vtable < 0 || vtable > static_cast<std::int64_t>(bytes.size()))
      fail(std::string(what) + " has a bad vtable offset");
    vtable_ = static_cast<std::size_t>(vtable);
    vtableSize_ = bytes.read<std::uint16_t>(vtable_, what);
    tableSize_ = bytes.read<std::uint16_t>(vtable_ + 2, what);
    // A vtable opens with two 16-bit sizes, its own and the table's, followed by 16-bit entries.
    // It therefore takes at least 4 bytes and an even number of them.
    if (vtableSize_ < 4 || vtableSize_ % 2 != 0) fail(std::string(what) + " has a malformed vtable");
    bytes.require(vtable_, vtableSize_, what);
    if (tableSize_ < 4) fail(std::string(what) + " is too small");
    bytes.require(pos_, tableSize_, what);
  }

  bool has(int id) const { return fieldOffset(id) != 0; }

  // Flatbuffer writers normally leave out a field that equals its default, so `fallback` has to be
  // the format's default for that field, not a value convenient to the caller.
  template <class T>
  T scalar(int id, T fallback) const {
    const std::size_t offset = fieldOffset(id);
    if (offset == 0) return fallback;
    if (offset + sizeof(T) > tableSize_) fail(std::string(what_) + " has a field outside its table");
    return bytes_->read<T>(pos_ + offset, what_);
  }

  // Position an offset field points at, or nothing when the field is absent.
  std::optional<std::size_t> reference(int id) const {
    const std::size_t offset = fieldOffset(id);
    if (offset == 0) return std::nullopt;
    if (offset + 4 > tableSize_) fail(std::string(what_) + " has a field outside its table");
    // Offsets count from the field that holds them: a table at 100 with the field at offset 8 and
    // 40 stored there points to 148.
    const std::uint64_t target =
        pos_ + offset + std::uint64_t{bytes_->read<std::uint32_t>(pos_ + offset, what_)};
    // Both things a field can point at here, a vector's length and a table's vtable distance, take
    // 4 bytes.
    bytes_->require(target, 4, what_);
    return static_cast<std::size_t>(target);
  }

  std::optional<Table> table(int id, const char* what) const {
    auto target = reference(id);
    if (!target) return std::nullopt;
    return Table(*bytes_, *target, what);
  }

  // A vector of elementSize-byte elements; an absent field reads as empty.
  Vector vector(int id, std::size_t elementSize, const char* what) const {
    auto target = reference(id);
    if (!target) return {};
    const auto length = bytes_->read<std::uint32_t>(*target, what);
    // The product is formed in 64 bits, so a huge length cannot wrap to a small one and pass.
    bytes_->require(*target + 4, std::uint64_t{length} * elementSize, what);
    return {*target + 4, length};
  }

  // At most `limit` values: flatbuffer offsets may alias, so one long vector shared by thousands of
  // tables must not multiply into gigabytes.
  std::vector<std::int32_t> ints(int id, const char* what, std::uint32_t limit) const {
    const Vector v = vector(id, 4, what);
    if (v.length > limit)
      fail(std::string(what) + " has " + std::to_string(v.length) + " entries, at most " +
           std::to_string(limit) + " are supported");
    std::vector<std::int32_t> values(v.length);
    for (std::uint32_t i = 0; i < v.length; ++i)
      values[i] = bytes_->read<std::int32_t>(v.start + 4 * std::size_t{i}, what);
    return values;
  }

  std::string string(int id, const char* what) const {
    const Vector v = vector(id, 1, what);
    // Names only label tensors in messages: cut a long one rather than copy it whole (see ints()).
    const std::uint32_t length = std::min<std::uint32_t>(v.length, 256);
    // The range was checked by vector() for the full length. An absent name has length 0 and gives
    // an empty string.
    return std::string(reinterpret_cast<const char*>(bytes_->at(v.start)), length);
  }

  // Element i of a vector of tables.
  Table element(const Vector& v, std::uint32_t i, const char* what) const {
    // `v` must come from vector() with an element size of 4 and `i` must be below its length. As
    // with fields, the stored offset counts from its own slot.
    const std::size_t slot = v.start + 4 * std::size_t{i};
    return Table(*bytes_, slot + std::uint64_t{bytes_->read<std::uint32_t>(slot, what)}, what);
  }

 private:
  // Offset of a field inside its table, 0 when absent. Entries follow the 4 header bytes, so field
  // 3 is at byte 10. A vtable of 10 bytes ends after field 2, and field 3 then reads as absent,
  // which is how files written with fewer fields still load.
  std::size_t fieldOffset(int id) const {
    const std::size_t entry = 4 + 2 * static_cast<std::size_t>(id);
    if (entry + 2 > vtableSize_) return 0;
    return bytes_->read<std::uint16_t>(vtable_ + entry, what_);
  }

  const Bytes* bytes_;
  const char* what_;
  std::size_t pos_ = 0;
  std::size_t vtable_ = 0;
  std::uint16_t vtableSize_ = 0;
  std::uint16_t tableSize_ = 0;
};

// Widens a float16 exactly, by moving its bits into the float32 layout.
float halfToFloat(std::uint16_t h) {
  const std::uint32_t sign = (h & 0x8000u) << 16;
  std::uint32_t exponent = (h >> 10) & 0x1fu;
  std::uint32_t mantissa = h & 0x3ffu;
  std::uint32_t bits = 0;
  if (exponent == 0x1f) {
    // Infinity and NaN: the exponent is all ones in both formats, and the mantissa is kept so a
    // NaN stays one.
    bits = sign | 0x7f800000u | (mantissa << 13);
  } else if (exponent != 0) {
    // The exponent bias goes from 15 to 127, so 112 is added, and the mantissa grows from 10 to 23
    // bits, so it shifts by 13. For 0x3c00 the exponent 15 becomes 127, which is 1.0.
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // Subnormal half: normalise it into a float.
    exponent = 113;
    // Shifts until the leading one reaches the implicit bit, lowering the exponent for each
    // doubling. For 0x0001 that takes ten shifts, so 113 drops to 103 and the value is 2^-24. The
    // mask below then removes the implicit bit.
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      --exponent;
    }
    bits = sign | (exponent << 23) | ((mantissa & 0x3ffu) << 13);
  }
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

Padding readPadding(std::int8_t value) {
  if (value == 0) return Padding::same;
  if (value == 1) return Padding::valid;
  fail("unknown padding " + std::to_string(value));
}

Activation readActivation(std::int8_t value) {
  switch (value) {
    case 0:
      return Activation::none;
    case 1:
      return Activation::relu;
    case 2:
      return Activation::reluN1To1;
    case 3:
      return Activation::relu6;
    default:
      fail("unsupported fused activation " + std::to_string(value));
  }
}

// What the file says of a tensor and TensorInfo has no room for: the exact type code, needed to
// tell float16 from other types, and the buffer index.
struct RawTensor {
  std::string name;
  std::vector<int> shape;
  std::int8_t type = 0;
  std::uint32_t buffer = 0;
};

// State shared by the reading steps. `raw` and graph.tensors are filled together, so one index
// serves both. readTflite initialises the members by position, so their order matters.
struct Reader {
  Bytes bytes;
  std::vector<std::int32_t> opcodes;  // builtin code per operator code, -1 for custom
  std::vector<std::pair<std::size_t, std::uint32_t>> buffers;  // data start and length
  std::vector<RawTensor> raw;
  Graph graph;
  std::uint64_t constantElements = 0;

  void readOperatorCodes(const Table& model) {
    const Vector v = model.vector(field::modelOperatorCodes, 4, "the operator code list");
    if (v.length > kMaxOperators) fail("too many operator codes");
    for (std::uint32_t i = 0; i < v.length; ++i) {
      const Table code = model.element(v, i, "an operator code");
      // A signed byte in the format: sign extension is meant.
      // NOLINTNEXTLINE(bugprone-signed-char-misuse)
      const std::int32_t deprecated = code.scalar<std::int8_t>(field::codeDeprecatedBuiltin, 0);
      // Older files leave this field out and it reads as 0, so the larger value is the right one:
      // 3 and 0 give 3, 127 and 150 give 150.
      const std::int32_t builtin = code.scalar<std::int32_t>(field::codeBuiltin, 0);
      // Newer files keep codes above 127 in builtin_code and a placeholder in the deprecated byte.
      std::int32_t value = builtin > deprecated ? builtin : deprecated;
      // Not an error yet: a custom code that no operator uses does no harm, and readOperators
      // refuses the ones in use.
      if (code.has(field::codeCustom)) value = -1;
      opcodes.push_back(value);
    }
  }

  // Notes where each buffer lies without copying it. The position in this list is the number
  // tensors refer to, so empty buffers are entered too.
  void readBuffers(const Table& model) {
    const Vector v = model.vector(field::modelBuffers, 4, "the buffer list");
    if (v.length > kMaxBuffers) fail("too many buffers");
    for (std::uint32_t i = 0; i < v.length; ++i) {
      const Table buffer = model.element(v, i, "a buffer");
      if (buffer.scalar<std::uint64_t>(field::bufferOffset, 0) != 0)
        fail("buffer " + std::to_string(i) + " lies outside the flatbuffer, which is not supported");
      const Vector data = buffer.vector(field::bufferData, 1, "a buffer's data");
      buffers.emplace_back(data.start, data.length);
    }
  }

  void readTensors(const Table& subgraph) {
    const Vector v = subgraph.vector(field::subgraphTensors, 4, "the tensor list");
    if (v.length > kMaxTensors) fail("too many tensors");
    for (std::uint32_t i = 0; i < v.length; ++i) {
      const Table t = subgraph.element(v, i, "a tensor");
      RawTensor r;
      r.name = t.string(field::tensorName, "a tensor name");
      // Read with a limit of 8 dimensions, which also bounds the error text built from the shape.
      const std::vector<std::int32_t> shape = t.ints(field::tensorShape, "a tensor shape", 8);
      for (std::int32_t d : shape) {
        if (d <= 0) fail("tensor '" + r.name + "' has a dynamic or empty dimension");
        r.shape.push_back(d);
      }
      r.type = t.scalar<std::int8_t>(field::tensorType, kFloat32);
      r.buffer = t.scalar<std::uint32_t>(field::tensorBuffer, 0);
      // Checked once here, so later steps index `buffers` with it directly.
      if (r.buffer >= buffers.size())
        fail("tensor '" + r.name + "' names buffer " + std::to_string(r.buffer) + " of " +
             std::to_string(buffers.size()));
      if (t.has(field::tensorSparsity)) fail("tensor '" + r.name + "' is sparse, which is not supported");
      raw.push_back(std::move(r));

      // Type and constant flag keep their defaults for now; they depend on the buffers and on
      // DEQUANTIZE, and are settled later.
      TensorInfo info;
      info.name = raw.back().name;
      info.shape = raw.back().shape;
      graph.tensors.push_back(std::move(info));
    }
  }

  // Copies the buffer of `source` into tensor `index` as a constant (float16 widens to float32).
  void loadConstant(std::size_t index, const RawTensor& source) {
    // `index` and `source` are the same tensor for ordinary constants, but differ for DEQUANTIZE,
    // which fills its output from its input. `source` must be float32, float16 or int32.
    TensorInfo& info = graph.tensors[index];
    const auto [start, length] = buffers[source.buffer];
    const std::int64_t count = elementCount(source.shape);
    if (count < 0)
      fail("tensor '" + source.name + "' has an invalid or oversized shape " + shapeText(source.shape));
    // A running total over all constants, tested before memory is taken: in a file of 1000 bytes,
    // two constants of 600 elements sharing one buffer stop at 1200.
    constantElements += static_cast<std::uint64_t>(count);
    // Each element takes at least two bytes of the file, so more than that means buffers shared many times
    // over to make us allocate without bound.
    if (constantElements > bytes.size()) fail("the constants are larger than the file can hold");
    const auto n = static_cast<std::size_t>(count);
    const std::size_t elementSize = source.type == kFloat16 ? 2 : 4;
    // The length must match exactly: a float16 tensor of 10 elements needs 20 bytes, a float32 one
    // 40. This also keeps the reads below within the buffer.
    if (length != n * elementSize)
      fail("tensor '" + source.name + "' needs " + std::to_string(n * elementSize) +
           " bytes but its buffer holds " + std::to_string(length));
    if (source.type == kInt32) {
      info.type = ElementType::int32;
      info.ints.resize(n);
      for (std::size_t k = 0; k < n; ++k)
        info.ints[k] = bytes.read<std::int32_t>(start + 4 * k, "constant data");
    } else {
      info.type = ElementType::float32;
      // Sized with the slack included, and the loops below fill only the first n, so the tail
      // stays zero.
      info.floats.assign(n + kSlackFloats, 0.0f);
      if (source.type == kFloat32) {
        for (std::size_t k = 0; k < n; ++k)
          info.floats[k] = bytes.read<float>(start + 4 * k, "constant data");
      } else {
        for (std::size_t k = 0; k < n; ++k)
          info.floats[k] = halfToFloat(bytes.read<std::uint16_t>(start + 2 * k, "constant data"));
      }
    }
    // Set last. It makes classifyTensors pass over this tensor and a second DEQUANTIZE into it
    // fail.
    info.constant = true;
  }

  // With `optional`, -1 is passed on as an absent input; other negative values still fail.
  int tensorIndex(std::int32_t index, bool optional) const {
    if (optional && index == -1) return -1;
    if (index < 0 || static_cast<std::size_t>(index) >= raw.size())
      fail("tensor index " + std::to_string(index) + " is out of range");
    return index;
  }

  // Fills `out` from the options table that belongs to `code`. The literal numbers passed to
  // scalar() are field numbers within that table. Values are only carried over here; apart from
  // the enums and features refused on the spot, judging them is left to checkGraph.
  void readOptions(const Table& op, Operator& out, std::int32_t code) {
    const auto type = op.scalar<std::uint8_t>(field::opOptionsType, kNoOptions);
    const std::optional<Table> options = op.table(field::opOptions, "operator options");
    // Gives nothing when the operator has no options, and each case decides whether that is
    // acceptable. Options of another type are refused, since their fields would be read with the
    // wrong meaning.
    const auto expect = [&](OptionsType wanted) -> const Table* {
      if (!options || type == kNoOptions) return nullptr;
      if (type != wanted)
        fail(std::string(opName(out.kind)) + " carries options of type " + std::to_string(type));
      return &*options;
    };
    switch (code) {
      case kConv2d:
        if (const Table* o = expect(kConv2dOptions)) {
          out.padding = readPadding(o->scalar<std::int8_t>(0, 0));
          // A stride missing from the table becomes 0, replacing the default of 1 in Operator,
          // while a missing dilation becomes 1.
          out.strideW = o->scalar<std::int32_t>(1, 0);
          out.strideH = o->scalar<std::int32_t>(2, 0);
          out.activation = readActivation(o->scalar<std::int8_t>(3, 0));
          out.dilationW = o->scalar<std::int32_t>(4, 1);
          out.dilationH = o->scalar<std::int32_t>(5, 1);
        } else {
          fail("CONV_2D has no options");
        }
        break;
      case kDepthwiseConv2d:
        if (const Table* o = expect(kDepthwiseConv2dOptions)) {
          out.padding = readPadding(o->scalar<std::int8_t>(0, 0));
          out.strideW = o->scalar<std::int32_t>(1, 0);
          out.strideH = o->scalar<std::int32_t>(2, 0);
          // 0 when left out, which in Operator means that it follows from the filter.
          out.depthMultiplier = o->scalar<std::int32_t>(3, 0);
          out.activation = readActivation(o->scalar<std::int8_t>(4, 0));
          out.dilationW = o->scalar<std::int32_t>(5, 1);
          out.dilationH = o->scalar<std::int32_t>(6, 1);
        } else {
          fail("DEPTHWISE_CONV_2D has no options");
        }
        break;
      case kMaxPool2d:
        if (const Table* o = expect(kPool2dOptions)) {
          out.padding = readPadding(o->scalar<std::int8_t>(0, 0));
          out.strideW = o->scalar<std::int32_t>(1, 0);
          out.strideH = o->scalar<std::int32_t>(2, 0);
          out.filterW = o->scalar<std::int32_t>(3, 0);
          out.filterH = o->scalar<std::int32_t>(4, 0);
          out.activation = readActivation(o->scalar<std::int8_t>(5, 0));
        } else {
          fail("MAX_POOL_2D has no options");
        }
        break;
      case kFullyConnected:
        // Options may be missing from here on; the defaults in Operator then stand.
        if (const Table* o = expect(kFullyConnectedOptions)) {
          out.activation = readActivation(o->scalar<std::int8_t>(0, 0));
          if (o->scalar<std::int8_t>(1, 0) != 0)
            fail("FULLY_CONNECTED with shuffled weights is not supported");
          out.keepDims = o->scalar<std::uint8_t>(2, 0) != 0;
        }
        break;
      case kConcatenation:
        if (const Table* o = expect(kConcatenationOptions)) {
          out.axis = o->scalar<std::int32_t>(0, 0);
          out.activation = readActivation(o->scalar<std::int8_t>(1, 0));
          // Refused because the kernel only copies blocks and would drop the activation without
          // notice.
          if (out.activation != Activation::none)
            fail("CONCATENATION with a fused activation is not supported");
        }
        break;
      case kAdd:
        if (const Table* o = expect(kAddOptions))
          out.activation = readActivation(o->scalar<std::int8_t>(0, 0));
        break;
      case kResizeBilinear:
        if (const Table* o = expect(kResizeBilinearOptions)) {
          out.alignCorners = o->scalar<std::uint8_t>(2, 0) != 0;
          out.halfPixelCenters = o->scalar<std::uint8_t>(3, 0) != 0;
        }
        break;
      case kReshape:
        // Called only for its check of the options type; the result is not needed.
        expect(kReshapeOptions);  // the output tensor's shape is the one that counts
        break;
      case kMean:
        if (const Table* o = expect(kReducerOptions)) out.keepDims = o->scalar<std::uint8_t>(0, 0) != 0;
        break;
      default:
        break;  // LOGISTIC, PAD, PRELU carry no options we need
    }
  }

  // Translates the operators in file order, which becomes the order of execution. Numbers in the
  // messages count the file's operators, including the DEQUANTIZE ones that are dropped.
  void readOperators(const Table& subgraph) {
    const Vector v = subgraph.vector(field::subgraphOperators, 4, "the operator list");
    if (v.length > kMaxOperators) fail("too many operators");
    for (std::uint32_t i = 0; i < v.length; ++i) {
      const Table op = subgraph.element(v, i, "an operator");
      const auto codeIndex = op.scalar<std::uint32_t>(field::opCodeIndex, 0);
      if (codeIndex >= opcodes.size())
        fail("operator " + std::to_string(i) + " names an unknown operator code");
      const std::int32_t code = opcodes[codeIndex];
      const std::vector<std::int32_t> inputs = op.ints(field::opInputs, "operator inputs", 64);
      const std::vector<std::int32_t> outputs = op.ints(field::opOutputs, "operator outputs", 8);

      if (code == kDequantize) {
        // Float16 weights: widen them now and drop the operator.
        if (inputs.size() != 1 || outputs.size() != 1) fail("DEQUANTIZE expects one input and one output");
        // From here the output tensor is a float32 constant, so operators that read it need not
        // know that it was stored as float16.
        const int from = tensorIndex(inputs[0], false);
        const int to = tensorIndex(outputs[0], false);
        const RawTensor& source = raw[static_cast<std::size_t>(from)];
        // An empty buffer means the input is computed at run time, which cannot be widened while
        // loading.
        if (source.type != kFloat16 || buffers[source.buffer].second == 0)
          fail("DEQUANTIZE is supported only for float16 constants ('" + source.name + "')");
        // Equal shapes make the element count taken from the source right for the output as well.
        if (raw[static_cast<std::size_t>(to)].type != kFloat32 ||
            raw[static_cast<std::size_t>(to)].shape != source.shape)
          fail("DEQUANTIZE output '" + raw[static_cast<std::size_t>(to)].name + "' does not match its input");
        if (graph.tensors[static_cast<std::size_t>(to)].constant) fail("DEQUANTIZE writes a tensor twice");
        loadConstant(static_cast<std::size_t>(to), source);
        continue;
      }

      Operator out;
      switch (code) {
        case kAdd:
          out.kind = OpKind::add;
          break;
        case kConcatenation:
          out.kind = OpKind::concatenation;
          break;
        case kConv2d:
          out.kind = OpKind::conv2d;
          break;
        case kDepthwiseConv2d:
          out.kind = OpKind::depthwiseConv2d;
          break;
        case kFullyConnected:
          out.kind = OpKind::fullyConnected;
          break;
        case kLogistic:
          out.kind = OpKind::logistic;
          break;
        case kMaxPool2d:
          out.kind = OpKind::maxPool2d;
          break;
        case kMean:
          out.kind = OpKind::mean;
          break;
        case kPad:
          out.kind = OpKind::pad;
          break;
        case kPrelu:
          out.kind = OpKind::prelu;
          break;
        case kReshape:
          out.kind = OpKind::reshape;
          break;
        case kResizeBilinear:
          out.kind = OpKind::resizeBilinear;
          break;
        case -1:
          fail("operator " + std::to_string(i) + " is a custom operator, which is not supported");
        default:
          fail("operator " + std::to_string(i) + " has unsupported builtin code " + std::to_string(code));
      }
      // -1 is let through for any input; which ones an operator can do without is for checkGraph
      // to decide. Outputs must all exist.
      for (std::int32_t t : inputs) out.inputs.push_back(tensorIndex(t, true));
      for (std::int32_t t : outputs) out.outputs.push_back(tensorIndex(t, false));
      // Comes after the kind is set, because the error for wrong options names the operator by it.
      readOptions(op, out, code);
      graph.operators.push_back(std::move(out));
    }
  }

  // Float32 and int32 tensors backed by data become constants; other types (float16 read only through
  // DEQUANTIZE, integer types we do not run) are marked so checkGraph rejects any operator reading them.
  void classifyTensors() {
    // Has to run after readOperators: outputs of DEQUANTIZE are constants by then and must be left
    // alone, or their own type and empty buffer would mark them as computed.
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const RawTensor& r = raw[i];
      TensorInfo& info = graph.tensors[i];
      if (info.constant) continue;
      if (r.type != kFloat32 && r.type != kInt32) {
        info.type = ElementType::other;
      } else if (buffers[r.buffer].second != 0) {
        loadConstant(i, r);
      } else {
        // No data in the file, so this is the model's input or something an operator computes.
        info.type = r.type == kInt32 ? ElementType::int32 : ElementType::float32;
      }
    }
  }

  void read() {
    // Four bytes for the root offset and four for the identifier, which also covers the comparison
    // below.
    if (bytes.size() < 8) fail("the file is too short to be a model");
    if (std::memcmp(bytes.at(4), "TFL3", 4) != 0)
      fail("it is not a TensorFlow Lite model (no TFL3 identifier)");
    // The first word of the file is the position of the root table, counted from the start.
    const Table model(bytes, bytes.read<std::uint32_t>(0, "the root"), "the model");
    readOperatorCodes(model);
    readBuffers(model);
    const Vector subgraphs = model.vector(field::modelSubgraphs, 4, "the subgraph list");
    if (subgraphs.length != 1)
      fail("the model has " + std::to_string(subgraphs.length) + " subgraphs, 1 is supported");
    const Table subgraph = model.element(subgraphs, 0, "the subgraph");
    readTensors(subgraph);
    readOperators(subgraph);
    classifyTensors();

    const std::vector<std::int32_t> inputs = subgraph.ints(field::subgraphInputs, "the model inputs", 64);
    const std::vector<std::int32_t> outputs = subgraph.ints(field::subgraphOutputs, "the model outputs", 64);
    if (inputs.size() != 1)
      fail("the model has " + std::to_string(inputs.size()) + " inputs, 1 is supported");
    graph.input = tensorIndex(inputs[0], false);
    for (std::int32_t o : outputs) graph.outputs.push_back(tensorIndex(o, false));
    // Last, because it needs tensors, operators, input and outputs all in place.
    if (auto problem = checkGraph(graph)) fail(*problem);
  }
};

}  // namespace

// The boundary for exceptions: a Failure or lack of memory becomes an empty result, with *reason
// set when given. Other exceptions are not caught.
std::optional<Graph> readTflite(std::span<const std::uint8_t> bytes, std::string* reason) {
  try {
    Reader reader{Bytes(bytes), {}, {}, {}, {}, 0};
    reader.read();
    // The move is spelled out because a member of a local object would otherwise be copied,
    // constants included.
    return std::move(reader.graph);
  } catch (const Failure& failure) {
    if (reason) *reason = failure.reason;
  } catch (const std::bad_alloc&) {
    if (reason) *reason = "out of memory";
  }
  return std::nullopt;
}

}  // namespace gestly::inference
