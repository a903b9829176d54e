#pragma once
// Internal: the inside test of a layer of powers, the one loop that touches every grid point.

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace metaball::detail {

/// For v = power - subtract: flags[i] = (v >= lower) as 0 or 1, and every power with v in
/// [lower, upper) becomes `raised` (left untouched when it already is, so that classifying
/// a map a second time writes nothing). Both code paths give the same flags and powers
/// (single-precision subtractions and compares).
inline void ClassifyPowers(float* power, std::uint8_t* flags, std::size_t count, float subtract,
                           float lower, float upper, float raised) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 sub = _mm_set1_ps(subtract), lo = _mm_set1_ps(lower), hi = _mm_set1_ps(upper);
  const __m128i one = _mm_set1_epi8(1);
  for (; i + 16 <= count; i += 16) {
    __m128i at[4], in[4];
    for (int k = 0; k < 4; ++k) {
      const __m128 v = _mm_sub_ps(_mm_loadu_ps(power + i + 4 * k), sub);
      const __m128 atLeast = _mm_cmpge_ps(v, lo);
      at[k] = _mm_castps_si128(atLeast);
      in[k] = _mm_castps_si128(_mm_and_ps(atLeast, _mm_cmplt_ps(v, hi)));
    }
    const __m128i atBytes =
        _mm_packs_epi16(_mm_packs_epi32(at[0], at[1]), _mm_packs_epi32(at[2], at[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(flags + i), _mm_and_si128(atBytes, one));
    const __m128i inBytes =
        _mm_packs_epi16(_mm_packs_epi32(in[0], in[1]), _mm_packs_epi32(in[2], in[3]));
    // Bit k set: power i + k lies in the range to raise. Rare, so handled one by one.
    for (unsigned range = static_cast<unsigned>(_mm_movemask_epi8(inBytes)); range != 0;
         range &= range - 1) {
      float& p = power[i + static_cast<std::size_t>(std::countr_zero(range))];
      if (p != raised) p = raised;
    }
  }
#endif
  for (; i < count; ++i) {
    const float v = power[i] - subtract;
    flags[i] = v >= lower ? 1 : 0;
    if (v >= lower && v < upper && power[i] != raised) power[i] = raised;
  }
}

}  // namespace metaball::detail
