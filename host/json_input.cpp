// The one reader of JSON that users and peers hand in, and quoting what they gave.
#include "host/json_input.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

#include "host/json_error.h"
#include "host/text_location.h"

namespace host {
namespace {

// An input iterator over the text that publishes how far the parser has read, so the parse
// callback can tell where each token starts.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *furthest_ = at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  const char** furthest_;
};

// Thrown from the parse callback to stop the parse at a refused token.
struct Refusal {
  JsonFailure failure;
  size_t offset;
  std::string reason;
};

// Follows the parse events: refuses a container that nests too deep and a key given twice, and
// records where values and keys start when asked to.
template <class Json>
class Recorder {
 public:
  Recorder(std::string_view text, const char** furthest, JsonPlaces* places)
      : text_(text), furthest_(furthest), places_(places) {}

  // Where the token being read starts. The lexer has read past the previous token (and for a
  // number one character more), so it is the next character that is no separator.
  size_t TokenStart() const {
    return std::min(text_.find_first_not_of(" \t\r\n,:", consumed_), text_.size());
  }

  bool OnEvent(int depth, typename Json::parse_event_t event, const Json& parsed) {
    using Event = typename Json::parse_event_t;
    const size_t start = TokenStart();
    switch (event) {
      case Event::key:
        OnKey(parsed.template get_ref<const typename Json::string_t&>(), start);
        break;
      case Event::value:
        OnValue(start);
        break;
      case Event::object_start:
      case Event::array_start:
        // `depth` counts the containers around this one.
        if (static_cast<size_t>(depth) >= JSON_MAX_DEPTH) {
          throw Refusal{
              JsonFailure::TooDeep, start,
              "nested deeper than " + std::to_string(JSON_MAX_DEPTH) + " arrays and objects"};
        }
        OnContainerStart(start, event == Event::array_start);
        break;
      case Event::object_end:
      case Event::array_end:
        OnContainerEnd();
        break;
    }
    consumed_ = static_cast<size_t>(*furthest_ - text_.data());
    return true;
  }

 private:
  struct Frame {
    std::string pointer;  // kept only for places
    bool array = false;
    size_t index = 0;
    std::string key;
    std::set<std::string> keys;
  };

  std::string ChildPointer() const {
    if (frames_.empty() || !places_) return "";
    const Frame& parent = frames_.back();
    return parent.pointer + "/" +
           (parent.array ? std::to_string(parent.index) : JsonPointerToken(parent.key));
  }

  void AdvanceParentIndex() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
  }

  void OnKey(const std::string& key, size_t start) {
    Frame& frame = frames_.back();
    if (!frame.keys.insert(key).second) {
      throw Refusal{JsonFailure::DuplicateKey, start, "key " + QuoteText(key) + " given twice"};
    }
    frame.key = key;
    if (places_) places_->keys[ChildPointer()] = start;
  }

  void OnValue(size_t start) {
    if (places_) places_->values[ChildPointer()] = start;
    AdvanceParentIndex();
  }

  void OnContainerStart(size_t start, bool array) {
    std::string pointer = ChildPointer();
    if (places_) places_->values[pointer] = start;
    frames_.push_back({std::move(pointer), array, 0, {}, {}});
  }

  void OnContainerEnd() {
    frames_.pop_back();
    AdvanceParentIndex();
  }

  std::string_view text_;
  const char** furthest_;
  JsonPlaces* places_;
  size_t consumed_ = 0;
  std::vector<Frame> frames_;
};

// The text cut to at most JSON_QUOTE_LENGTH bytes on a character's start, with "…" when cut.
std::string CutQuote(std::string text) {
  if (text.size() <= JSON_QUOTE_LENGTH) return text;
  size_t cut = JSON_QUOTE_LENGTH;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text += "…";
}

// A string as JSON text, from no more of it than a quote can show.
std::string QuotedString(std::string_view text) {
  text = text.substr(0, JSON_QUOTE_LENGTH + 1);
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Writes `value` as compact JSON until the quote is longer than it can show; without
// recursion, so any depth is safe.
template <class Json>
std::string Quote(const Json& value) {
  struct Frame {
    const Json* container;
    typename Json::const_iterator at;
    bool first;
  };
  std::vector<Frame> frames;
  std::string out;
  const Json* next = &value;
  while (out.size() <= JSON_QUOTE_LENGTH) {
    if (next) {
      if (next->is_structured()) {
        out += next->is_object() ? '{' : '[';
        frames.push_back({next, next->cbegin(), true});
      } else if (next->is_string()) {
        out += QuotedString(next->template get_ref<const typename Json::string_t&>());
      } else {
        out += next->dump();
      }
      next = nullptr;
      continue;
    }
    if (frames.empty()) break;
    Frame& frame = frames.back();
    if (frame.at == frame.container->cend()) {
      out += frame.container->is_object() ? '}' : ']';
      frames.pop_back();
      continue;
    }
    if (!frame.first) out += ',';
    frame.first = false;
    if (frame.container->is_object()) out += QuotedString(frame.at.key()) + ":";
    next = &*frame.at;
    ++frame.at;
  }
  return CutQuote(std::move(out));
}

}  // namespace

std::string JsonPointerToken(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

bool IsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The sequence's length, and the range of its second byte that rules out overlong forms,
    // surrogates and code points past U+10FFFF.
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

template <class Json>
JsonFailure ParseJsonInput(std::string_view text, std::string_view origin, Json* document,
                           std::string* error, JsonPlaces* places) {
  const char* begin = text.data();
  const char* furthest = begin;
  JsonPlaces recorded;
  Recorder<Json> recorder(text, &furthest, places ? &recorded : nullptr);
  try {
    Json parsed = Json::parse(
        CountingIterator(begin, &furthest), CountingIterator(begin + text.size(), &furthest),
        [&recorder](int depth, typename Json::parse_event_t event, Json& value) {
          return recorder.OnEvent(depth, event, value);
        });
    *document = std::move(parsed);
  } catch (const Refusal& refusal) {
    *error = std::string(origin) + ":" + TextLocation(text, refusal.offset) + ": " + refusal.reason;
    return refusal.failure;
  } catch (const nlohmann::json::parse_error& e) {
    *error = JsonErrorMessage(origin, text, e);
    return JsonFailure::NotJson;
  } catch (const nlohmann::json::exception& e) {
    // The library gives no place for these (a number beyond a double): the token it read.
    *error = JsonErrorMessage(origin, text, e, recorder.TokenStart());
    return JsonFailure::NotJson;
  }
  if (places) *places = std::move(recorded);
  return JsonFailure::None;
}

template JsonFailure ParseJsonInput(std::string_view, std::string_view, nlohmann::json*,
                                    std::string*, JsonPlaces*);
template JsonFailure ParseJsonInput(std::string_view, std::string_view, nlohmann::ordered_json*,
                                    std::string*, JsonPlaces*);

std::string QuoteJson(const nlohmann::json& value) {
  return Quote(value);
}

std::string QuoteJson(const nlohmann::ordered_json& value) {
  return Quote(value);
}

std::string QuoteText(std::string_view text) {
  return CutQuote(QuotedString(text));
}

}  // namespace host
