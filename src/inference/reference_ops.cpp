/*
 * Computes the operators with plain loops that favour accuracy over speed. runOperator is the
 * entry point: it picks the loop by operator kind and passes flat buffers along with their shapes;
 * the depthwise case goes to its own reference kernel. Sums are accumulated in double and narrowed
 * to float once, at the end. Sizes and indices are not checked here, so operators must come from a
 * graph that passed checkGraph, and the output must already have the size of its shape.
 */
#include "inference/reference_ops.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "inference/depthwise_conv.h"

namespace gestly::inference::reference {

namespace {

using Shape = std::vector<int>;

// Narrows to float before comparing, so rounding cannot push a result past a bound afterwards. A
// NaN fails both comparisons and stays NaN.
float clampTo(double value, Activation activation) {
  const auto v = static_cast<float>(value);
  return std::min(std::max(v, activationMin(activation)), activationMax(activation));
}

void conv2d(const Operator& op, const Operand& in, const Operand& filter, const Operand& bias,
            std::span<float> out, const Shape& os) {
  const Shape& is = *in.shape;
  const Shape& fs = *filter.shape;  // [O, KH, KW, I]
  // With SAME padding, input 5, filter 3 and stride 2 give output 3 and a total padding of (3 - 1)
  // * 2 + 3 - 5 = 2, so 1 goes before and the first window starts at row -1.
  const int padTop = windowPaddingBefore(is[1], os[1], fs[1], op.strideH, op.dilationH, op.padding);
  const int padLeft = windowPaddingBefore(is[2], os[2], fs[2], op.strideW, op.dilationW, op.padding);
  for (int n = 0; n < os[0]; ++n)
    for (int oy = 0; oy < os[1]; ++oy)
      for (int ox = 0; ox < os[2]; ++ox)
        for (int oc = 0; oc < os[3]; ++oc) {
          // An absent bias arrives as an operand with empty data and counts as zero.
          double acc = bias.data.empty() ? 0.0 : bias.data[static_cast<std::size_t>(oc)];
          for (int ky = 0; ky < fs[1]; ++ky) {
            const int iy = oy * op.strideH - padTop + ky * op.dilationH;
            // Taps in the padding are skipped, which equals multiplying by zero and keeps the
            // index inside the input.
            if (iy < 0 || iy >= is[1]) continue;
            for (int kx = 0; kx < fs[2]; ++kx) {
              const int ix = ox * op.strideW - padLeft + kx * op.dilationW;
              if (ix < 0 || ix >= is[2]) continue;
              // The product of two floats is exact in double, so only the additions round.
              for (int ic = 0; ic < is[3]; ++ic)
                acc += double{in.data[offset4(is, n, iy, ix, ic)]} * filter.data[offset4(fs, oc, ky, kx, ic)];
            }
          }
          out[offset4(os, n, oy, ox, oc)] = clampTo(acc, op.activation);
        }
}

void maxPool2d(const Operator& op, const Operand& in, std::span<float> out, const Shape& os) {
  const Shape& is = *in.shape;
  const int padTop = windowPaddingBefore(is[1], os[1], op.filterH, op.strideH, 1, op.padding);
  const int padLeft = windowPaddingBefore(is[2], os[2], op.filterW, op.strideW, 1, op.padding);
  for (int n = 0; n < os[0]; ++n)
    for (int oy = 0; oy < os[1]; ++oy)
      for (int ox = 0; ox < os[2]; ++ox)
        for (int c = 0; c < os[3]; ++c) {
          // Starts below every finite value and skips the padding, so a border window holding -3
          // and -1 gives -1 and not 0.
          float best = -INFINITY;
          for (int ky = 0; ky < op.filterH; ++ky) {
            const int iy = oy * op.strideH - padTop + ky;
            if (iy < 0 || iy >= is[1]) continue;
            for (int kx = 0; kx < op.filterW; ++kx) {
              const int ix = ox * op.strideW - padLeft + kx;
              if (ix < 0 || ix >= is[2]) continue;
              best = std::max(best, in.data[offset4(is, n, iy, ix, c)]);
            }
          }
          out[offset4(os, n, oy, ox, c)] = clampTo(best, op.activation);
        }
}

void fullyConnected(const Operator& op, const Operand& in, const Operand& weights, const Operand& bias,
                    std::span<float> out, const Shape& os) {
  // Weights are [outputs, inputs]. The input is read as flat rows of this length whatever its own
  // rank, so it must hold os[0] * inputs values.
  const auto inputs = static_cast<std::size_t>((*weights.shape)[1]);
  for (int b = 0; b < os[0]; ++b)
    for (int o = 0; o < os[1]; ++o) {
      double acc = bias.data.empty() ? 0.0 : bias.data[static_cast<std::size_t>(o)];
      const std::size_t row = static_cast<std::size_t>(o) * inputs;
      const std::size_t base = static_cast<std::size_t>(b) * inputs;
      for (std::size_t i = 0; i < inputs; ++i) acc += double{in.data[base + i]} * weights.data[row + i];
      out[static_cast<std::size_t>(b) * static_cast<std::size_t>(os[1]) + static_cast<std::size_t>(o)] =
          clampTo(acc, op.activation);
    }
}

// Averages over height and width of an NHWC input. The result is written flat, so [N,C] and
// [N,1,1,C] outputs are filled alike.
void mean(const Operand& in, std::span<float> out) {
  const Shape& is = *in.shape;
  for (int n = 0; n < is[0]; ++n)
    for (int c = 0; c < is[3]; ++c) {
      double sum = 0.0;
      for (int y = 0; y < is[1]; ++y)
        for (int x = 0; x < is[2]; ++x) sum += in.data[offset4(is, n, y, x, c)];
      out[static_cast<std::size_t>(n) * static_cast<std::size_t>(is[3]) + static_cast<std::size_t>(c)] =
          static_cast<float>(sum / (double{1.0} * is[1] * is[2]));
    }
}

void pad(const Operand& in, const Operand& pads, std::span<float> out, const Shape& os) {
  // The loop below writes only the places input elements land on, so the padding must be zeroed
  // first; the output therefore cannot share memory with the input.
  std::fill(out.begin(), out.end(), 0.0f);
  const Shape& is = *in.shape;
  const std::size_t rank = is.size();
  std::vector<int> index(rank, 0);
  const std::size_t count = in.data.size();
  for (std::size_t flat = 0; flat < count; ++flat) {
    std::size_t target = 0;
    // Builds the row-major output offset from the shifted index. pads holds a before and after
    // pair per dimension, and only the before amount is needed here. For input [2,3], pads
    // {1,0,2,1} and output [3,6], element [1,0] goes to (1 + 1) * 6 + (0 + 2) = 14.
    for (std::size_t d = 0; d < rank; ++d)
      target =
          target * static_cast<std::size_t>(os[d]) + static_cast<std::size_t>(index[d] + (*pads.ints)[2 * d]);
    out[target] = in.data[flat];
    // Steps the index like an odometer, last dimension fastest, to stay in step with flat.
    for (std::size_t d = rank; d-- > 0;) {
      if (++index[d] < is[d]) break;
      index[d] = 0;
    }
  }
}

void resizeBilinear(const Operator& op, const Operand& in, std::span<float> out, const Shape& os) {
  const Shape& is = *in.shape;
  const auto scale = [&](int inSize, int outSize) {
    // Aligned corners map last pixel to last pixel: 4 to 7 pixels gives 3 / 6 = 0.5. A single
    // output pixel would divide by zero, so it takes the plain ratio.
    if (op.alignCorners && outSize > 1) return static_cast<double>(inSize - 1) / (outSize - 1);
    return static_cast<double>(inSize) / outSize;
  };
  const double sy = scale(is[1], os[1]);
  const double sx = scale(is[2], os[2]);
  // TensorFlow's rule: the source coordinate, its floor clamped to 0, its ceiling clamped to the last pixel.
  const auto source = [&](int dst, double s, int inSize, int& lo, int& hi) {
    // Going from 2 to 4 pixels with half-pixel centers, dst 1 gives v = 0.25, a quarter of the way
    // from pixel 0 to 1. For dst 0, v = -0.25 and both neighbours clamp to pixel 0; the weight is
    // then negative, but the two weights still sum to 1 and the result is pixel 0 itself.
    const double v = op.halfPixelCenters ? (dst + 0.5) * s - 0.5 : dst * s;
    const double f = std::floor(v);
    lo = std::max(static_cast<int>(f), 0);
    hi = std::min(static_cast<int>(std::ceil(v)), inSize - 1);
    return v - lo;
  };
  for (int n = 0; n < os[0]; ++n)
    for (int y = 0; y < os[1]; ++y) {
      int y0 = 0, y1 = 0;
      const double wy = source(y, sy, is[1], y0, y1);
      for (int x = 0; x < os[2]; ++x) {
        int x0 = 0, x1 = 0;
        const double wx = source(x, sx, is[2], x0, x1);
        for (int c = 0; c < os[3]; ++c) {
          const double top =
              in.data[offset4(is, n, y0, x0, c)] * (1 - wx) + in.data[offset4(is, n, y0, x1, c)] * wx;
          const double bottom =
              in.data[offset4(is, n, y1, x0, c)] * (1 - wx) + in.data[offset4(is, n, y1, x1, c)] * wx;
          out[offset4(os, n, y, x, c)] = static_cast<float>(top * (1 - wy) + bottom * wy);
        }
      }
    }
}

void concatenation(const Operator& op, const std::vector<Operand>& inputs, std::span<float> out,
                   const Shape& os) {
  const int rank = static_cast<int>(os.size());
  // A negative axis counts from the end: -1 with rank 4 is axis 3.
  const int axis = op.axis < 0 ? op.axis + rank : op.axis;
  std::size_t outer = 1;
  for (int d = 0; d < axis; ++d) outer *= static_cast<std::size_t>(os[static_cast<std::size_t>(d)]);
  std::size_t written = 0;
  for (std::size_t o = 0; o < outer; ++o)
    for (const Operand& in : inputs) {
      // Each input's contiguous share for one step of the dimensions before the axis. Joining
      // [1,2,2,3] and [1,2,2,5] on axis 3 gives outer = 4 and blocks of 3 and 5, so every round
      // writes 8 values.
      const std::size_t block = in.data.size() / outer;
      std::copy_n(in.data.begin() + static_cast<std::ptrdiff_t>(o * block), block,
                  out.begin() + static_cast<std::ptrdiff_t>(written));
      written += block;
    }
}

}  // namespace

void runOperator(const Operator& op, const std::vector<Operand>& inputs, std::span<float> out,
                 const Shape& outShape) {
  // The graph checked every operator's required inputs when it was built; only optional ones (a bias) may be
  // missing here.
  static const Operand absent{};
  const auto input = [&](std::size_t k) -> const Operand& { return k < inputs.size() ? inputs[k] : absent; };
  switch (op.kind) {
    case OpKind::conv2d:
      conv2d(op, inputs[0], inputs[1], input(2), out, outShape);
      break;
    case OpKind::depthwiseConv2d:
      depthwise::reference(op, inputs[0], inputs[1], input(2), out, outShape);
      break;
    case OpKind::maxPool2d:
      maxPool2d(op, inputs[0], out, outShape);
      break;
    case OpKind::fullyConnected:
      fullyConnected(op, inputs[0], inputs[1], input(2), out, outShape);
      break;
    case OpKind::mean:
      mean(inputs[0], out);
      break;
    case OpKind::pad:
      pad(inputs[0], inputs[1], out, outShape);
      break;
    case OpKind::resizeBilinear:
      resizeBilinear(op, inputs[0], out, outShape);
      break;
    case OpKind::concatenation:
      concatenation(op, inputs, out, outShape);
      break;
    case OpKind::add:
      // There is no broadcasting: both inputs are read at the output's own index and need as many
      // elements.
      for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = clampTo(double{inputs[0].data[i]} + inputs[1].data[i], op.activation);
      break;
    case OpKind::logistic:
      for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(1.0 / (1.0 + std::exp(-double{inputs[0].data[i]})));
      break;
    case OpKind::prelu: {
      // Channels are the last dimension, so the remainder finds the slope: with 3 slopes, element
      // 7 is channel 1 of pixel 2 and uses slope 1.
      const std::size_t channels = inputs[1].data.size();
      for (std::size_t i = 0; i < out.size(); ++i) {
        const float x = inputs[0].data[i];
        out[i] = x < 0 ? x * inputs[1].data[i % channels] : x;
      }
      break;
    }
    case OpKind::reshape:
      // Reshaping keeps the row-major order of the elements, so a flat copy is enough.
      std::copy(inputs[0].data.begin(), inputs[0].data.end(), out.begin());
      break;
  }
}

}  // namespace gestly::inference::reference
