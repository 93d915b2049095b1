#include <xnnpack.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "inference/depthwise_conv.h"
#include "inference/program.h"
#include "inference/reference_ops.h"

namespace gestly::inference {

namespace {

// With these deleters, each early return in build() still frees whatever had been created;
// unique_ptr never calls them on null.
struct SubgraphDeleter {
  void operator()(xnn_subgraph_t subgraph) const { xnn_delete_subgraph(subgraph); }
};
struct RuntimeDeleter {
  void operator()(xnn_runtime_t runtime) const { xnn_delete_runtime(runtime); }
};
using SubgraphPtr = std::unique_ptr<xnn_subgraph, SubgraphDeleter>;
using RuntimePtr = std::unique_ptr<xnn_runtime, RuntimeDeleter>;

// XNNPACK must be initialised once per process before anything is defined.
bool initializeXnnpack() {
  // The status is static so that a failed initialisation is remembered: later calls return false
  // again without retrying. call_once also makes the write visible to other threads.
  static std::once_flag once;
  static xnn_status status = xnn_status_uninitialized;
  std::call_once(once, [] { status = xnn_initialize(nullptr); });
  return status == xnn_status_success;
}

// A tensor's place in the program's one arena, and the operators between which it must keep its values.
struct Lifetime {
  int tensor = -1;
  std::size_t floats = 0;  // rounded up to whole cache lines, with XNNPACK's slack inside
  int first = 0;           // index of the operator that writes it (or 0 for the input)
  int last = 0;            // index of the last operator that reads it
  std::size_t offset = 0;
};

// Places the tensors so that two whose lifetimes overlap never share memory, and others reuse it, as
// XNNPACK plans its own values: the largest first, each at the lowest offset that fits. The arena stays
// about as small as the largest set of tensors alive at once, so it stays in cache. Returns its size.
std::size_t planArena(std::vector<Lifetime>& lifetimes) {
  std::vector<Lifetime*> order;
  order.reserve(lifetimes.size());
  for (Lifetime& l : lifetimes) order.push_back(&l);
  std::stable_sort(order.begin(), order.end(),
                   [](const Lifetime* a, const Lifetime* b) { return a->floats > b->floats; });
  std::vector<const Lifetime*> placed;
  std::size_t total = 0;
  for (Lifetime* l : order) {
    std::vector<const Lifetime*> overlapping;
    for (const Lifetime* p : placed)
      if (p->first <= l->last && l->first <= p->last) overlapping.push_back(p);
    std::sort(overlapping.begin(), overlapping.end(),
              [](const Lifetime* a, const Lifetime* b) { return a->offset < b->offset; });
    std::size_t offset = 0;
    for (const Lifetime* p : overlapping) {
      if (offset + l->floats <= p->offset) break;
      offset = std::max(offset, p->offset + p->floats);
    }
    l->offset = offset;
    total = std::max(total, offset + l->floats);
    placed.push_back(l);
  }
  return total;
}

constexpr std::size_t kLine = 16;  // floats in a cache line

// Sizes `storage` for `floats` floats starting on a cache line and returns where they start: the allocator
// aligns only to 16 bytes, and then every other 64-byte vector load of the kernels would straddle two lines.
float* lineAligned(std::vector<float>& storage, std::size_t floats) {
  constexpr std::size_t kLineBytes = kLine * sizeof(float);
  storage.assign(floats + kLineBytes / sizeof(float), 0.0f);
  const auto misalignment = reinterpret_cast<std::uintptr_t>(storage.data()) % kLineBytes;
  return storage.data() + (misalignment ? (kLineBytes - misalignment) / sizeof(float) : 0);
}

class XnnProgram final : public GraphModel {
 public:
  XnnProgram(Graph graph, bool ownDepthwise) : GraphModel(std::move(graph)), ownDepthwise_(ownDepthwise) {}

  // Defines the subgraphs and creates their runtimes; the reason XNNPACK refused, or nothing.
  std::optional<std::string> build();

  std::span<float> input() override { return {buffers_.at(graph_.input), count(graph_.input)}; }

  std::span<const float> output(std::size_t i) const override {
    const int t = graph_.outputs.at(i);
    return {buffers_.at(t), count(t)};
  }

  bool run() override {
    for (const Step& step : steps_) {
      if (step.runtime) {
        if (xnn_invoke_runtime(step.runtime.get()) != xnn_status_success) return false;
      } else {
        const Depthwise& d = step.depthwise;
        d.kernel(d.geometry, d.in, d.weights, d.bias, d.out);
      }
    }
    // CONCATENATION has no node in this XNNPACK: its inputs are external outputs and it runs here, after,
    // on operands gathered once at build time (the buffers never move).
    for (const Concatenation& c : concatenations_) {
      const int o = c.op->outputs[0];
      reference::runOperator(*c.op, c.operands, std::span<float>(buffers_.at(o), count(o)), tensor(o).shape);
    }
    return true;
  }

 private:
  struct Concatenation {
    const Operator* op;
    std::vector<reference::Operand> operands;
  };
  // A depthwise layer our own kernel runs between two XNNPACK runtimes, buffer to buffer.
  struct Depthwise {
    depthwise::Kernel kernel = nullptr;
    depthwise::Geometry geometry;
    const float* weights = nullptr;
    const float* bias = nullptr;
    int input = -1;
    int output = -1;
    const float* in = nullptr;  // the buffers of input and output, which never move
    float* out = nullptr;
  };
  // One step of a run: an XNNPACK runtime over a stretch of the graph, or one of our depthwise layers.
  struct Step {
    RuntimePtr runtime;
    Depthwise depthwise;
  };

  reference::Operand operand(int tensor) const {
    const TensorInfo& info = graph_.tensors[static_cast<std::size_t>(tensor)];
    reference::Operand operand;
    operand.shape = &info.shape;
    if (info.constant)
      operand.data = std::span<const float>(info.floats).first(count(tensor));
    else
      operand.data = std::span<const float>(buffers_.at(tensor), count(tensor));
    return operand;
  }

  // The XNNPACK value of a tensor, defined on first use. `dims` overrides the tensor's own shape.
  std::optional<std::uint32_t> value(int tensor, const std::vector<int>* dims = nullptr);
  std::optional<std::string> defineNode(const Operator& op);
  // Our kernel's plan for a depthwise operator, or nothing when XNNPACK runs it.
  std::optional<Depthwise> ownDepthwise(const Operator& op) const;
  // Defines the XNNPACK operators `ops` as one subgraph and appends its runtime to the steps.
  std::optional<std::string> buildSegment(const std::vector<const Operator*>& ops);

  const bool ownDepthwise_;
  std::vector<Step> steps_;
  SubgraphPtr subgraph_;
  std::map<int, std::uint32_t> externalIds_;  // tensor -> reserved external value id in this subgraph
  std::set<int> externalInputs_;              // external tensors this subgraph reads but does not write
  std::map<int, std::uint32_t> values_;       // tensor -> defined value id in this subgraph
  std::map<int, std::vector<int>> shapeOverrides_;
  // Where the tensors we hold live in arena_: the input, the outputs, concatenation operands and results,
  // and with our depthwise layers every other tensor too, so that the stretches share one memory plan.
  std::vector<float> arena_;
  std::vector<float> ownWeights_;
  std::map<int, float*> buffers_;
  std::vector<Concatenation> concatenations_;
  std::set<int> concatOutputs_;
  // Addresses of elements of graph_.operators, used as identities by the later passes of build().
  std::set<const Operator*> live_;
};

std::optional<std::uint32_t> XnnProgram::value(int tensor, const std::vector<int>* dims) {
  // A reshaped view (a PRELU slope as [C]) is a separate internal value over the same constant data.
  const bool view = dims != nullptr;
  if (!view) {
    if (auto found = values_.find(tensor); found != values_.end()) return found->second;
    if (auto over = shapeOverrides_.find(tensor); over != shapeOverrides_.end()) dims = &over->second;
  }
  const TensorInfo& info = graph_.tensors[static_cast<std::size_t>(tensor)];
  const std::vector<int>& shape = dims ? *dims : info.shape;
  const std::vector<std::size_t> sizes(shape.begin(), shape.end());
  std::uint32_t external = XNN_INVALID_VALUE_ID;
  std::uint32_t flags = 0;
  if (auto found = externalIds_.find(tensor); found != externalIds_.end() && !view) {
    external = found->second;
    flags = externalInputs_.count(tensor) ? XNN_VALUE_FLAG_EXTERNAL_INPUT : XNN_VALUE_FLAG_EXTERNAL_OUTPUT;
  }
  const void* data = info.constant ? info.floats.data() : nullptr;
  std::uint32_t id = XNN_INVALID_VALUE_ID;
  if (xnn_define_tensor_value(subgraph_.get(), xnn_datatype_fp32, sizes.size(), sizes.data(), data, external,
                              flags, &id) != xnn_status_success)
    return std::nullopt;
  if (!view) values_[tensor] = id;
  return id;
}

// Adds one operator to the subgraph, defining its tensors on the way. The result is inverted from
// the usual: a string means failure, an empty optional means success.
std::optional<std::string> XnnProgram::defineNode(const Operator& op) {
  const auto fail = [&](const char* what) {
    return std::string("XNNPACK refused ") + opName(op.kind) + " (" + what + ")";
  };
  const auto in = [&](std::size_t k) { return op.inputs[k]; };
  const auto shape = [&](int tensor) -> const std::vector<int>& {
    return graph_.tensors[static_cast<std::size_t>(tensor)].shape;
  };
  const int outTensor = op.outputs[0];
  const auto x = value(in(0));
  const auto out = value(outTensor);
  if (!x || !out) return fail("tensor definition");
  const float lo = activationMin(op.activation);
  const float hi = activationMax(op.activation);
  // Two kinds of "nothing" are kept apart: an omitted bias gives the invalid id, which XNNPACK
  // takes as no bias, while an empty optional means that defining the tensor failed.
  const auto bias = [&](std::size_t k) -> std::optional<std::uint32_t> {
    if (k >= op.inputs.size() || op.inputs[k] < 0) return XNN_INVALID_VALUE_ID;
    return value(op.inputs[k]);
  };
  // The explicit paddings passed below are all 0. With this flag XNNPACK derives them from the
  // input size; without it, 0 means no padding.
  const std::uint32_t same = op.padding == Padding::same ? XNN_FLAG_TENSORFLOW_SAME_PADDING : 0;
  // Starts as a failure so that a kind matching no case is reported as refused.
  xnn_status status = xnn_status_invalid_parameter;
  switch (op.kind) {
    case OpKind::conv2d: {
      // The filter is laid out as output channels, height, width, input channels: [16, 3, 3, 8]
      // gives a 3x3 kernel from 8 channels to 16.
      const std::vector<int>& fs = shape(in(1));
      const auto filter = value(in(1));
      const auto b = bias(2);
      if (!filter || !b) return fail("weights");
      status = xnn_define_convolution_2d(
          subgraph_.get(), 0, 0, 0, 0, static_cast<std::uint32_t>(fs[1]), static_cast<std::uint32_t>(fs[2]),
          static_cast<std::uint32_t>(op.strideH), static_cast<std::uint32_t>(op.strideW),
          static_cast<std::uint32_t>(op.dilationH), static_cast<std::uint32_t>(op.dilationW), 1,
          static_cast<std::size_t>(fs[3]), static_cast<std::size_t>(fs[0]), lo, hi, *x, *filter, *b, *out,
          same);
      break;
    }
    case OpKind::depthwiseConv2d: {
      const std::vector<int>& fs = shape(in(1));
      // The filter's last dimension is input channels times multiplier, so 16 over 8 input
      // channels gives a multiplier of 2.
      const int channels = shape(in(0))[3];
      const auto filter = value(in(1));
      const auto b = bias(2);
      if (!filter || !b) return fail("weights");
      status = xnn_define_depthwise_convolution_2d(
          subgraph_.get(), 0, 0, 0, 0, static_cast<std::uint32_t>(fs[1]), static_cast<std::uint32_t>(fs[2]),
          static_cast<std::uint32_t>(op.strideH), static_cast<std::uint32_t>(op.strideW),
          static_cast<std::uint32_t>(op.dilationH), static_cast<std::uint32_t>(op.dilationW),
          static_cast<std::uint32_t>(fs[3] / channels), static_cast<std::size_t>(channels), lo, hi, *x,
          *filter, *b, *out, same);
      break;
    }
    case OpKind::maxPool2d:
      status = xnn_define_max_pooling_2d(
          subgraph_.get(), 0, 0, 0, 0, static_cast<std::uint32_t>(op.filterH),
          static_cast<std::uint32_t>(op.filterW), static_cast<std::uint32_t>(op.strideH),
          static_cast<std::uint32_t>(op.strideW), 1, 1, lo, hi, *x, *out, same);
      break;
    case OpKind::fullyConnected: {
      const auto weights = value(in(1));
      const auto b = bias(2);
      if (!weights || !b) return fail("weights");
      // The reshape flag lets the input have more than two dimensions, such as the [N, 1, 1, C]
      // that a MEAN produces.
      status = xnn_define_fully_connected(subgraph_.get(), lo, hi, *x, *weights, *b, *out,
                                          XNN_FLAG_TENSORFLOW_RESHAPE_2D);
      break;
    }
    case OpKind::add: {
      const auto y = value(in(1));
      if (!y) return fail("tensor definition");
      status = xnn_define_add2(subgraph_.get(), lo, hi, *x, *y, *out, 0);
      break;
    }
    case OpKind::logistic:
      status = xnn_define_sigmoid(subgraph_.get(), *x, *out, 0);
      break;
    case OpKind::mean:
      status = xnn_define_global_average_pooling_2d(subgraph_.get(), -INFINITY, INFINITY, *x, *out, 0);
      break;
    case OpKind::prelu: {
      // The slope is viewed as one value per channel: an input of [1, 64, 64, 16] gives the shape
      // [16].
      const std::vector<int> channels{shape(in(0)).back()};
      const auto slope = value(in(1), &channels);
      if (!slope) return fail("slope");
      status = xnn_define_prelu(subgraph_.get(), *x, *slope, *out, 0);
      break;
    }
    case OpKind::pad: {
      const std::vector<std::int32_t>& pads = graph_.tensors[static_cast<std::size_t>(in(1))].ints;
      std::vector<std::size_t> before, after;
      // The constant holds a before and after pair per dimension: {0,0, 1,2, 1,2, 0,0} becomes
      // before {0,1,1,0} and after {0,2,2,0}.
      for (std::size_t d = 0; d < pads.size() / 2; ++d) {
        before.push_back(static_cast<std::size_t>(pads[2 * d]));
        after.push_back(static_cast<std::size_t>(pads[2 * d + 1]));
      }
      status =
          xnn_define_static_constant_pad(subgraph_.get(), before.data(), after.data(), 0.0f, *x, *out, 0);
      break;
    }
    case OpKind::reshape: {
      // The target comes from the output tensor's recorded shape, so the operator's shape input is
      // not consulted.
      const std::vector<int>& target = shape(outTensor);
      const std::vector<std::size_t> dims(target.begin(), target.end());
      status = xnn_define_static_reshape(subgraph_.get(), dims.size(), dims.data(), *x, *out, 0);
      break;
    }
    case OpKind::resizeBilinear: {
      // In this XNNPACK snapshot flags 0 means half-pixel centres.
      std::uint32_t flags = 0;
      // alignCorners wins if both options are set.
      if (op.alignCorners)
        flags = XNN_FLAG_ALIGN_CORNERS;
      else if (!op.halfPixelCenters)
        flags = XNN_FLAG_TENSORFLOW_LEGACY_MODE;
      const std::vector<int>& os = shape(outTensor);
      status = xnn_define_static_resize_bilinear_2d(subgraph_.get(), static_cast<std::size_t>(os[1]),
                                                    static_cast<std::size_t>(os[2]), *x, *out, flags);
      break;
    }
    case OpKind::concatenation:
      return fail("not a node");
  }
  if (status != xnn_status_success) return fail("node definition");
  return std::nullopt;
}

std::optional<XnnProgram::Depthwise> XnnProgram::ownDepthwise(const Operator& op) const {
  if (!ownDepthwise_ || op.kind != OpKind::depthwiseConv2d) return std::nullopt;
  const auto g = depthwise::geometryOf(op, tensor(op.inputs[0]).shape, tensor(op.inputs[1]).shape,
                                       tensor(op.outputs[0]).shape);
  // Measured on the hand models' layers (inference_bench --benchmark_filter='^depthwise/') and on whole
  // models: ours wins on every 5x5 filter, on the 3x3 ones with stride 2 and on the 3x3 stride-1 ones of
  // the 56- and 112-wide maps. On the 14x14 maps this XNNPACK's 3x3 stride-1 kernel is as fast or faster,
  // and taking the 7x7 ones too gained nothing measurable on a whole model.
  constexpr int kWideMap = 56;
  const bool xnnpackFaster = g && g->kernel == 3 && g->strideH == 1 && g->inWidth < kWideMap;
  if (!g || xnnpackFaster || tensor(op.inputs[1]).floats.empty()) return std::nullopt;
  Depthwise d;
  d.kernel = depthwise::kernelFor(depthwise::bestIsa());
  d.geometry = *g;
  d.weights = tensor(op.inputs[1]).floats.data();
  if (op.inputs.size() > 2 && op.inputs[2] >= 0) {
    const TensorInfo& bias = tensor(op.inputs[2]);
    if (!bias.constant) return std::nullopt;
    d.bias = bias.floats.data();
  }
  d.input = op.inputs[0];
  d.output = op.outputs[0];
  return d;
}

std::optional<std::string> XnnProgram::buildSegment(const std::vector<const Operator*>& ops) {
  // The buffered tensors this stretch touches are its external values: inputs when it only reads them.
  std::set<int> written, touched;
  for (const Operator* op : ops) {
    written.insert(op->outputs.begin(), op->outputs.end());
    touched.insert(op->inputs.begin(), op->inputs.end());
    touched.insert(op->outputs.begin(), op->outputs.end());
  }
  externalIds_.clear();
  externalInputs_.clear();
  values_.clear();
  std::uint32_t nextExternal = 0;
  for (int t : touched) {
    if (t < 0 || !buffers_.count(t) || concatOutputs_.count(t)) continue;
    externalIds_[t] = nextExternal++;
    if (!written.count(t)) externalInputs_.insert(t);
  }
  xnn_subgraph_t subgraph = nullptr;
  if (xnn_create_subgraph(nextExternal, 0, &subgraph) != xnn_status_success)
    return std::string("XNNPACK cannot create a subgraph");
  subgraph_.reset(subgraph);
  // Every reserved external id must be defined, even one nothing reads.
  for (const auto& [t, id] : externalIds_)
    if (!value(t)) return std::string("XNNPACK refused an external tensor");
  for (const Operator* op : ops)
    if (auto e = defineNode(*op)) return e;

  xnn_runtime_t runtime = nullptr;
  // No thread pool: one thread, and nothing spinning while Gestly idles.
  if (xnn_create_runtime_v2(subgraph_.get(), nullptr, 0, &runtime) != xnn_status_success)
    return std::string("XNNPACK cannot create the runtime");
  Step step;
  step.runtime.reset(runtime);
  subgraph_.reset();

  std::vector<xnn_external_value> externals;
  for (const auto& [t, id] : externalIds_) externals.push_back({id, buffers_.at(t)});
  if (xnn_setup_runtime(step.runtime.get(), externals.size(), externals.data()) != xnn_status_success)
    return std::string("XNNPACK cannot bind the buffers");
  steps_.push_back(std::move(step));
  return std::nullopt;
}

std::optional<std::string> XnnProgram::build() {
  if (!initializeXnnpack()) return std::string("XNNPACK cannot initialise on this processor");

  // Only operators the outputs depend on are built: XNNPACK gives a value nobody reads no storage, and
  // then fails an assertion at setup.
  std::set<int> live(graph_.outputs.begin(), graph_.outputs.end());
  for (auto op = graph_.operators.rbegin(); op != graph_.operators.rend(); ++op) {
    if (!live.count(op->outputs[0])) continue;
    live_.insert(&*op);
    live.insert(op->inputs.begin(), op->inputs.end());
  }

  // Which tensors get buffers: the model's input and outputs, whatever CONCATENATION reads, what our
  // depthwise layers read and write, and whatever one XNNPACK stretch hands to a later one.
  std::set<int> wanted(graph_.outputs.begin(), graph_.outputs.end());
  wanted.insert(graph_.input);
  std::map<const Operator*, Depthwise> own;
  std::map<int, int> producerSegment;
  int segment = 0;
  for (const Operator& op : graph_.operators) {
    if (!live_.count(&op)) continue;
    if (op.kind == OpKind::concatenation) {
      concatenations_.push_back({&op, {}});
      concatOutputs_.insert(op.outputs[0]);
      wanted.insert(op.inputs.begin(), op.inputs.end());
      continue;
    }
    for (int t : op.inputs)
      if (concatOutputs_.count(t))
        return std::string("CONCATENATION feeding another operator is not supported by this XNNPACK");
    if (op.kind == OpKind::mean) {
      const std::vector<int>& is = graph_.tensors[static_cast<std::size_t>(op.inputs[0])].shape;
      shapeOverrides_[op.outputs[0]] = {is[0], 1, 1, is[3]};
    }
    if (auto d = ownDepthwise(op)) {
      own[&op] = *d;
      wanted.insert(d->input);
      wanted.insert(d->output);
      ++segment;
      producerSegment[d->output] = segment++;
      continue;
    }
    for (int t : op.inputs)
      if (auto p = producerSegment.find(t); p != producerSegment.end() && p->second != segment)
        wanted.insert(t);
    for (int t : op.outputs) producerSegment[t] = segment;
  }
  // Our layers' weights and biases are copied to start on cache lines too.
  const auto lines = [](std::size_t floats) { return (floats + kLine - 1) / kLine * kLine; };
  const auto filterFloats = [](const depthwise::Geometry& g) {
    return static_cast<std::size_t>(g.kernel) * static_cast<std::size_t>(g.kernel * g.channels);
  };
  std::size_t ownFloats = 0;
  for (const auto& [op, d] : own) {
    const depthwise::Geometry& g = d.geometry;
    ownFloats += lines(filterFloats(g)) + (d.bias ? lines(static_cast<std::size_t>(g.channels)) : 0);
  }
  float* next = lineAligned(ownWeights_, ownFloats);
  for (auto& [op, d] : own) {
    const depthwise::Geometry& g = d.geometry;
    const auto keep = [&](const float*& values, std::size_t floats) {
      std::copy(values, values + floats, next);
      values = next;
      next += lines(floats);
    };
    keep(d.weights, filterFloats(g));
    if (d.bias) keep(d.bias, static_cast<std::size_t>(g.channels));
  }
  // Cut into stretches, each XNNPACK runtime would plan only its own values in memory of its own, and the
  // tensors between them would each need a buffer: together far more memory than one plan, and cold in
  // cache on every run. So with our layers every tensor is ours, one plan for the whole program.
  if (!own.empty())
    for (const Operator& op : graph_.operators)
      if (live_.count(&op)) {
        for (int t : op.inputs)
          if (t >= 0) wanted.insert(t);
        wanted.insert(op.outputs.begin(), op.outputs.end());
      }
  std::map<int, Lifetime> lifetimes;
  for (int t : wanted) {
    if (tensor(t).constant) continue;
    Lifetime& l = lifetimes[t];
    l.tensor = t;
    l.floats = lines(count(t) + kSlackFloats);
    l.first = -1;
    l.last = -1;
  }
  int index = 0;
  for (const Operator& op : graph_.operators) {
    if (!live_.count(&op)) continue;
    for (int t : op.inputs)
      if (auto l = lifetimes.find(t); l != lifetimes.end()) l->second.last = index;
    for (int t : op.outputs)
      if (auto l = lifetimes.find(t); l != lifetimes.end()) l->second.first = index;
    ++index;
  }
  // The caller writes the input before a run and reads the outputs after it; concatenation runs last.
  const auto keep = [&](int t) {
    if (auto l = lifetimes.find(t); l != lifetimes.end()) l->second.last = index;
  };
  keep(graph_.input);
  for (int t : graph_.outputs) keep(t);
  for (const Concatenation& c : concatenations_) {
    for (int t : c.op->inputs) keep(t);
    keep(c.op->outputs[0]);
  }
  std::vector<Lifetime> plan;
  plan.reserve(lifetimes.size());
  for (const auto& [t, l] : lifetimes) plan.push_back(l);
  float* base = lineAligned(arena_, planArena(plan));
  for (const Lifetime& l : plan) buffers_[l.tensor] = base + l.offset;
  for (Concatenation& c : concatenations_)
    for (int t : c.op->inputs) c.operands.push_back(operand(t));

  // The steps in graph order: stretches of XNNPACK operators cut by our depthwise layers.
  std::vector<const Operator*> stretch;
  for (const Operator& op : graph_.operators) {
    if (op.kind == OpKind::concatenation || !live_.count(&op)) continue;
    if (auto d = own.find(&op); d != own.end()) {
      if (!stretch.empty())
        if (auto e = buildSegment(stretch)) return e;
      stretch.clear();
      Step step;
      step.depthwise = d->second;
      step.depthwise.in = buffers_.at(d->second.input);
      step.depthwise.out = buffers_.at(d->second.output);
      steps_.push_back(std::move(step));
      continue;
    }
    stretch.push_back(&op);
  }
  if (!stretch.empty())
    if (auto e = buildSegment(stretch)) return e;
  return std::nullopt;
}

}  // namespace

std::unique_ptr<Model> buildXnnProgram(Graph graph, std::string* reason, bool ownDepthwise) {
  auto program = std::make_unique<XnnProgram>(std::move(graph), ownDepthwise);
  if (auto problem = program->build()) {
    if (reason) *reason = *problem;
    return nullptr;
  }
  return program;
}

}  // namespace gestly::inference
