#pragma once
// Internal: the inside test of a row of powers, the one loop that touches every grid point,
// and the bit rows it produces.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace metaball::detail {

/// A float read or written by one thread while another may read it: relaxed atomic access
/// (std::atomic_ref where the standard library has it, else the compiler's builtins).
inline float LoadShared(const float& p) {
#if defined(__cpp_lib_atomic_ref)
  return std::atomic_ref<float>(const_cast<float&>(p)).load(std::memory_order_relaxed);
#else
  float v;
  __atomic_load(&p, &v, __ATOMIC_RELAXED);
  return v;
#endif
}

inline void StoreShared(float& p, float value) {
#if defined(__cpp_lib_atomic_ref)
  std::atomic_ref<float>(p).store(value, std::memory_order_relaxed);
#else
  __atomic_store(&p, &value, __ATOMIC_RELAXED);
#endif
}

/// 64-bit words in a row of `count` inside flags (bit x of word x / 64).
[[nodiscard]] inline int WordsPerRow(int count) {
  return (count + 63) / 64;
}

/// The `n` lowest bits set (n >= 64: all of them, n <= 0: none).
[[nodiscard]] inline std::uint64_t LowBits(int n) {
  return n >= 64 ? ~std::uint64_t{0} : n <= 0 ? 0 : (std::uint64_t{1} << n) - 1;
}

/// The state of a row of inside flags: every flag out, every flag in, or both.
inline constexpr std::uint8_t kRowOutside = 0, kRowInside = 1, kRowMixed = 2;

/// The state of a row of `count` inside bits in `words` words (bits past `count` are 0).
[[nodiscard]] inline std::uint8_t RowState(const std::uint64_t* row, int words, int count) {
  std::uint64_t any = 0, all = ~std::uint64_t{0};
  for (int k = 0; k + 1 < words; ++k) {
    any |= row[k];
    all &= row[k];
  }
  any |= row[words - 1];
  all &= row[words - 1] | ~LowBits(count - 64 * (words - 1));
  return any == 0 ? kRowOutside : all == ~std::uint64_t{0} ? kRowInside : kRowMixed;
}

/// Writes the bits of a row of `count` flags that are all out or all in (`state`).
inline void FillRow(std::uint64_t* row, int words, int count, std::uint8_t state) {
  const std::uint64_t fill = state == kRowInside ? ~std::uint64_t{0} : 0;
  for (int k = 0; k + 1 < words; ++k) row[k] = fill;
  row[words - 1] = fill & LowBits(count - 64 * (words - 1));
}

/// Distances d = power - threshold below this (in magnitude) or NaN may leave an edge whose
/// ends differ in their flags without a crossing: it gets no vertex when the product
/// (pA - t) * (pB - t) is not negative in single precision, that is when an inside end lies
/// exactly on the threshold or the product underflows to zero. With both ends at least this
/// far away the exact product is at least 2^-148, and its rounding stays negative.
inline constexpr float kSafeDistance = 0x1p-74f;

/// Classifies `count` powers: for v = power - subtract, bit x of `words` is (v >= lower),
/// and a power with v in [lower, upper) becomes `raised` (written only where it differs, as
/// a relaxed atomic store, so that another thread may read the row at the same time through
/// LoadRaisedRow). Bits past `count` in the last word are 0. With kCheck, returns whether
/// every distance d = v - lower of the raised powers is safe (see kSafeDistance); true
/// otherwise. Both code paths give the same flags, powers and answer.
template <bool kCheck>
inline bool ClassifyRow(float* power, std::uint64_t* words, int count, float subtract, float lower,
                        float upper, float raised) {
  const auto raise = [&](float& p) {
    if (LoadShared(p) != raised) StoreShared(p, raised);
  };
  const auto scalar = [&](int i, bool& safe) {
    float v = power[i] - subtract;
    if (v >= lower && v < upper) {
      raise(power[i]);
      v = power[i] - subtract;
    }
    if constexpr (kCheck) {
      const float d = v - lower;
      safe = safe && (d >= kSafeDistance || d <= -kSafeDistance);
    }
    return v >= lower;
  };
  bool safe = true;
  int x = 0;
  std::uint64_t bits = 0;
#if defined(__SSE2__)
  const __m128 sub = _mm_set1_ps(subtract), lo = _mm_set1_ps(lower), hi = _mm_set1_ps(upper);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)), near = _mm_set1_ps(kSafeDistance);
  __m128 unsafe = _mm_setzero_ps();
  for (; x + 16 <= count; x += 16) {
    __m128 v[4], atLeast[4], inRange = _mm_setzero_ps();
    for (int k = 0; k < 4; ++k) {
      v[k] = _mm_sub_ps(_mm_loadu_ps(power + x + 4 * k), sub);
      atLeast[k] = _mm_cmpge_ps(v[k], lo);
      inRange = _mm_or_ps(inRange, _mm_and_ps(atLeast[k], _mm_cmplt_ps(v[k], hi)));
    }
    if (_mm_movemask_ps(inRange) != 0) {  // rare: raise one by one, then look again
      for (int i = x; i < x + 16; ++i) {
        const float w = power[i] - subtract;
        if (w >= lower && w < upper) raise(power[i]);
      }
      for (int k = 0; k < 4; ++k) {
        v[k] = _mm_sub_ps(_mm_loadu_ps(power + x + 4 * k), sub);
        atLeast[k] = _mm_cmpge_ps(v[k], lo);
      }
    }
    const __m128i packed = _mm_packs_epi16(
        _mm_packs_epi32(_mm_castps_si128(atLeast[0]), _mm_castps_si128(atLeast[1])),
        _mm_packs_epi32(_mm_castps_si128(atLeast[2]), _mm_castps_si128(atLeast[3])));
    bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(packed))) << (x & 63);
    if constexpr (kCheck) {
      for (int k = 0; k < 4; ++k)
        unsafe = _mm_or_ps(unsafe, _mm_cmpnge_ps(_mm_and_ps(_mm_sub_ps(v[k], lo), magnitude), near));
    }
    if (((x + 16) & 63) == 0) {
      words[x >> 6] = bits;
      bits = 0;
    }
  }
  // Four at a time for the rest of a row (short rows spend much of their time here).
  for (; x + 4 <= count; x += 4) {
    __m128 v = _mm_sub_ps(_mm_loadu_ps(power + x), sub);
    if (_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(v, lo), _mm_cmplt_ps(v, hi))) != 0) {
      for (int i = x; i < x + 4; ++i) {
        const float w = power[i] - subtract;
        if (w >= lower && w < upper) raise(power[i]);
      }
      v = _mm_sub_ps(_mm_loadu_ps(power + x), sub);
    }
    bits |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_cmpge_ps(v, lo))) << (x & 63);
    if constexpr (kCheck) unsafe = _mm_or_ps(unsafe, _mm_cmpnge_ps(_mm_and_ps(_mm_sub_ps(v, lo), magnitude), near));
    if (((x + 4) & 63) == 0) {
      words[x >> 6] = bits;
      bits = 0;
    }
  }
  if constexpr (kCheck) safe = _mm_movemask_ps(unsafe) == 0;
#endif
  for (; x < count; ++x) {
    bits |= static_cast<std::uint64_t>(scalar(x, safe)) << (x & 63);
    if (((x + 1) & 63) == 0) {
      words[x >> 6] = bits;
      bits = 0;
    }
  }
  if ((count & 63) != 0) words[count >> 6] = bits;
  return safe;
}

/// ClassifyRow<true> for density grids (subtract = threshold, lower = 0): the same flags,
/// raised powers and answer. A distance v = power - threshold needs a second look only in
/// [-kSafeDistance, upper) or as NaN (to be raised, or unsafe), which rarely happens: the
/// vector loop tests for that one range and leaves such lanes to the scalar code.
inline bool ClassifyDistances(float* power, std::uint64_t* words, int count, float threshold, float upper,
                              float raised) {
#if defined(__SSE2__)
  const __m128 t = _mm_set1_ps(threshold), zero = _mm_setzero_ps(), hi = _mm_set1_ps(upper);
  const __m128 belowNear = _mm_set1_ps(-kSafeDistance);
  bool safe = true;
  int x = 0;
  std::uint64_t bits = 0;
  for (; x + 16 <= count; x += 16) {
    __m128 near = zero;
    __m128i inside[4];
    for (int k = 0; k < 4; ++k) {
      const __m128 v = _mm_sub_ps(_mm_loadu_ps(power + x + 4 * k), t);
      inside[k] = _mm_castps_si128(_mm_cmpge_ps(v, zero));
      near = _mm_or_ps(near, _mm_and_ps(_mm_cmpnlt_ps(v, belowNear), _mm_cmpnge_ps(v, hi)));
    }
    std::uint64_t found;
    if (_mm_movemask_ps(near) == 0) {
      const __m128i packed = _mm_packs_epi16(_mm_packs_epi32(inside[0], inside[1]), _mm_packs_epi32(inside[2], inside[3]));
      found = static_cast<unsigned>(_mm_movemask_epi8(packed));
    } else {  // rare: these sixteen as ClassifyRow takes them
      std::uint64_t lane[1];
      safe = ClassifyRow<true>(power + x, lane, 16, threshold, 0.0f, upper, raised) && safe;
      found = lane[0];
    }
    bits |= found << (x & 63);
    if (((x + 16) & 63) == 0) {
      words[x >> 6] = bits;
      bits = 0;
    }
  }
  if (x < count) {  // the last few, fewer than sixteen, in the last word
    std::uint64_t tail[1];
    safe = ClassifyRow<true>(power + x, tail, count - x, threshold, 0.0f, upper, raised) && safe;
    bits |= tail[0] << (x & 63);
  }
  if ((count & 63) != 0) words[count >> 6] = bits;
  return safe;
#else
  return ClassifyRow<true>(power, words, count, threshold, 0.0f, upper, raised);
#endif
}

/// The inside bits of a row of `count` powers that are final (raised already): bit x of
/// `words` is (power[x] - subtract >= lower), bits past `count` in the last word 0. Gives
/// the flags ClassifyRow gives, reading only.
inline void InsideRow(const float* power, std::uint64_t* words, int count, float subtract, float lower) {
  int x = 0;
  std::uint64_t bits = 0;
#if defined(__SSE2__)
  const __m128 sub = _mm_set1_ps(subtract), lo = _mm_set1_ps(lower);
  for (; x + 16 <= count; x += 16) {
    __m128i atLeast[4];
    for (int k = 0; k < 4; ++k)
      atLeast[k] = _mm_castps_si128(_mm_cmpge_ps(_mm_sub_ps(_mm_loadu_ps(power + x + 4 * k), sub), lo));
    const __m128i packed =
        _mm_packs_epi16(_mm_packs_epi32(atLeast[0], atLeast[1]), _mm_packs_epi32(atLeast[2], atLeast[3]));
    bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(packed))) << (x & 63);
    if (((x + 16) & 63) == 0) {
      words[x >> 6] = bits;
      bits = 0;
    }
  }
  for (; x + 4 <= count; x += 4) {
    const __m128 atLeast = _mm_cmpge_ps(_mm_sub_ps(_mm_loadu_ps(power + x), sub), lo);
    bits |= static_cast<std::uint64_t>(_mm_movemask_ps(atLeast)) << (x & 63);
    if (((x + 4) & 63) == 0) {
      words[x >> 6] = bits;
      bits = 0;
    }
  }
#endif
  for (; x < count; ++x) {
    bits |= static_cast<std::uint64_t>(power[x] - subtract >= lower) << (x & 63);
    if (((x + 1) & 63) == 0) {
      words[x >> 6] = bits;
      bits = 0;
    }
  }
  if ((count & 63) != 0) words[count >> 6] = bits;
}

/// The powers of a row that another thread may be raising right now, as they are once
/// raised: copies `count` powers into `out` through relaxed atomic loads, raising those with
/// power - subtract in [lower, upper) to `raised` on the way (raising is idempotent).
inline void LoadRaisedRow(const float* power, float* out, int count, float subtract, float lower,
                          float upper, float raised) {
  for (int i = 0; i < count; ++i) {
    const float p = LoadShared(power[i]);
    const float v = p - subtract;
    out[i] = v >= lower && v < upper ? raised : p;
  }
}

}  // namespace metaball::detail
