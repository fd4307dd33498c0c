// Where a line of text ends: the line reader's rule for one line, shared by
// the reader and by whoever splits a block of the file it handed over.
#ifndef KORVANT_PLATFORM_LINE_ENDS_H_
#define KORVANT_PLATFORM_LINE_ENDS_H_

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

/// The position of the first LF, CR (or, with `code26`, code 26) in
/// text[from, end), or `end`.
inline size_t findLineEnd(const char* text, size_t from, size_t end, bool code26) {
  size_t i = from;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i eof = _mm_set1_epi8(code26 ? 26 : '\n');
  for (; i + 16 <= end; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, cr)),
                                     _mm_cmpeq_epi8(chunk, eof));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < end; ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r' || (c == 26 && code26)) return i;
  }
  return end;
}

/// The usual line at text[from, end): one whose line end lies inside the
/// text, an LF, a CR+LF, or a CR with a byte after it that tells it is a
/// line end alone. True with the line's end (its line end excluded) in
/// `lineEnd` and the start of the next line in `next`; false, with
/// nothing set, for any other (no line end in the text, a CR as its last
/// byte, code 26 met first when `code26`).
inline bool usualLine(const char* text, size_t from, size_t end, bool code26, size_t& lineEnd,
                      size_t& next) {
  const size_t i = findLineEnd(text, from, end, code26);
  if (i >= end) return false;
  if (text[i] == '\n') {
    next = i + 1;
  } else if (text[i] == '\r' && i + 1 < end) {
    next = text[i + 1] == '\n' ? i + 2 : i + 1;
  } else {
    return false;
  }
  lineEnd = i;
  return true;
}

}  // namespace platform

#endif  // KORVANT_PLATFORM_LINE_ENDS_H_
