/*
 * Converts texts between UTF-8 and a small set of encodings, with UTF-16 as the step between.
 * encodeText goes through toUtf16 and then an ICU converter; decodeText uses a converter and then
 * toUtf8. Each call opens its own converter, so no converter state carries over. Invalid UTF-8
 * given to encodeText is replaced by U+FFFD, while a failing conversion gives no value instead of
 * a partial text.
 */
#include "commands/text/TextEncodings.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <array>
#include <climits>
#include <memory>
#include <utility>

#include "values/RecordHelpers.h"

namespace tarvel {

namespace {

// unique_ptr skips its deleter for null, so a failed open needs no special care.
struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// ICU converter names; UTF-16 is written in network order and read with a byte order mark
// when there is one.
const char* converterName(std::uint32_t encoding, bool forWriting) {
  switch (encoding) {
    case kUtf8Encoding:
      return "UTF-8";
    case kUtf16Encoding:
      return forWriting ? "UTF-16BE" : "UTF-16";
    case kEucJpEncoding:
      return "EUC-JP";
    case kShiftJisEncoding:
      return "Shift_JIS";
    case kIso2022JpEncoding:
      return "ISO-2022-JP";
    default:
      return nullptr;
  }
}

// A converter that stops at the first character or byte it cannot convert.
Converter strictConverter(std::uint32_t encoding, bool forWriting) {
  const char* name = converterName(encoding, forWriting);
  if (!name) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  // ICU's default callbacks put in a substitute character and carry on; with the stop callbacks
  // the conversion reports an error, which the callers turn into no value. ICU calls do nothing
  // once the status is a failure, so one check after both is enough.
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

std::u16string toUtf16(std::string_view text) {
  // One unit per byte is enough, as UTF-8 never decodes to more UTF-16 units than bytes.
  std::u16string out(text.size(), u'\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(written) : 0);
  return out;
}

std::optional<std::string> toUtf8(std::u16string_view text) {
  // A unit needs at most three bytes; a surrogate pair takes four for its two units.
  std::string out(text.size() * 3, '\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, text.data(),
              static_cast<int32_t>(text.size()), &status);
  // An unpaired surrogate has no UTF-8 form and fails here.
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// Keeps each buffer size within ICU's int32_t lengths. At the limit of 268435455 bytes, encoding
// reserves 1073741836 bytes, and decoding reserves 536870912 units, which toUtf8 can triple to at
// most 1610612736. Larger factors in those buffers need a smaller limit.
constexpr std::size_t kLargestText = INT32_MAX / 8;

}  // namespace

std::uint32_t encodingNameToEncodingNumber(const std::string& name) {
  // The array size must equal the number of entries: a spare slot would hold a null name, which
  // the comparison below must not be given.
  static const std::array<std::pair<const char*, std::uint32_t>, 13> table = {{
      {"utf8", kUtf8Encoding},
      {"utf-8", kUtf8Encoding},
      {"utf16", kUtf16Encoding},
      {"utf-16", kUtf16Encoding},
      {"unicode", kUtf16Encoding},
      {"euc-jp", kEucJpEncoding},
      {"euc_jp", kEucJpEncoding},
      {"eucjp", kEucJpEncoding},
      {"shiftjis", kShiftJisEncoding},
      {"sjis", kShiftJisEncoding},
      {"shift-jis", kShiftJisEncoding},
      {"shift_jis", kShiftJisEncoding},
      {"jis", kIso2022JpEncoding},
  }};
  const std::string lowered = lowercaseText(name);
  for (const auto& [known, encoding] : table)
    if (lowered == known) return encoding;
  return kInvalidEncoding;
}

std::optional<std::string> encodeText(std::string_view text, std::uint32_t encoding) {
  if (text.size() > kLargestText) return std::nullopt;
  Converter converter = strictConverter(encoding, true);
  if (!converter) return std::nullopt;
  const std::u16string unicode = toUtf16(text);
  // Four bytes per UTF-16 unit cover every encoding here, escape sequences included.
  std::string out(unicode.size() * 4 + 16, '\0');
  UErrorCode status = U_ZERO_ERROR;
  // Converts the whole text in one call and flushes at the end, so ISO-2022-JP output also gets
  // the escape that returns it to ASCII.
  int32_t length = ucnv_fromUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()),
                                   unicode.data(), static_cast<int32_t>(unicode.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::optional<std::string> decodeText(std::string_view bytes, std::uint32_t encoding) {
  if (bytes.size() > kLargestText) return std::nullopt;
  Converter converter = strictConverter(encoding, false);
  if (!converter) return std::nullopt;
  // One byte never makes more than two UTF-16 units.
  std::u16string out(bytes.size() * 2 + 2, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  // A byte sequence cut off at the end counts as an error too, so the input has to be a whole text
  // and not a chunk of one.
  int32_t length = ucnv_toUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()),
                                 bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return toUtf8(out);
}

}  // namespace tarvel
