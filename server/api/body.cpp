#include "api/body.h"

#include <boost/json/parse.hpp>

namespace json = boost::json;

namespace velicor {
namespace {

// Decodes one code point; advances i. Input is valid UTF-8 (Boost.JSON checks it).
char32_t decode(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + n > s.size()) n = s.size() - i;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    return cp;
}

bool isJsSpace(char32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x20 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::string quoted(const char* key) { return std::string("\"") + key + "\""; }

}  // namespace

std::size_t utf16Length(std::string_view s) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) units += decode(s, i) > 0xFFFF ? 2 : 1;
    return units;
}

std::string trimText(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t next = start;
        if (!isJsSpace(decode(s, next))) break;
        start = next;
    }
    std::size_t end = start;
    for (std::size_t i = start; i < s.size();) {
        const bool space = isJsSpace(decode(s, i));
        if (!space) end = i;
    }
    return std::string(s.substr(start, end - start));
}

std::string lowerAscii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

ApiError invalidBody(const std::string& message) { return apiError(Fault::InvalidBody, message); }

Result<Body> Body::parse(const std::string& text) {
    boost::system::error_code ec;
    json::value v = json::parse(text, ec);
    if (ec) return apiError(Fault::InvalidJson);
    if (!v.is_object()) return invalidBody("O corpo da requisição deve ser um objeto JSON.");
    return Body(std::move(v.as_object()));
}

Result<std::optional<std::string>> Body::optText(const char* key, std::size_t min, std::size_t max, bool trim) const {
    const json::value* v = obj_.if_contains(key);
    if (!v) return std::optional<std::string>{};
    if (!v->is_string()) return invalidBody("O campo " + quoted(key) + " deve ser um texto.");
    std::string value(v->as_string());
    if (trim) value = trimText(value);
    const std::size_t len = utf16Length(value);
    if (len < min || len > max) {
        if (min > 0 && len == 0) return invalidBody("O campo " + quoted(key) + " não pode ficar vazio.");
        return invalidBody("O campo " + quoted(key) + " deve ter de " + std::to_string(min) + " a " +
                           std::to_string(max) + " caracteres.");
    }
    return std::optional<std::string>(std::move(value));
}

Result<std::string> Body::text(const char* key, std::size_t min, std::size_t max, bool trim) const {
    auto r = optText(key, min, max, trim);
    if (!r) return r.error();
    if (!r.value()) return invalidBody("O campo " + quoted(key) + " é obrigatório.");
    return std::move(*r.value());
}

Result<std::optional<std::string>> Body::nullableId(const char* key, bool required) const {
    const json::value* v = obj_.if_contains(key);
    if (!v) {
        if (required) return invalidBody("O campo " + quoted(key) + " é obrigatório.");
        return std::optional<std::string>{};
    }
    if (v->is_null()) return std::optional<std::string>{};
    if (!v->is_string() || v->as_string().empty())
        return invalidBody("O campo " + quoted(key) + " deve ser um id ou null.");
    return std::optional<std::string>(std::string(v->as_string()));
}

Result<std::optional<bool>> Body::optBool(const char* key) const {
    const json::value* v = obj_.if_contains(key);
    if (!v) return std::optional<bool>{};
    if (!v->is_bool()) return invalidBody("O campo " + quoted(key) + " deve ser verdadeiro ou falso.");
    return std::optional<bool>(v->as_bool());
}

Result<std::optional<std::int64_t>> Body::optInt(const char* key, std::int64_t min, std::int64_t max) const {
    const json::value* v = obj_.if_contains(key);
    if (!v) return std::optional<std::int64_t>{};
    std::int64_t n = 0;
    if (v->is_int64())
        n = v->as_int64();
    else if (v->is_uint64() && v->as_uint64() <= static_cast<std::uint64_t>(max))
        n = static_cast<std::int64_t>(v->as_uint64());
    else
        return invalidBody("O campo " + quoted(key) + " deve ser um número inteiro.");
    if (n < min || n > max)
        return invalidBody("O campo " + quoted(key) + " deve estar entre " + std::to_string(min) + " e " +
                           std::to_string(max) + ".");
    return std::optional<std::int64_t>(n);
}

Result<std::vector<std::string>> Body::idList(const char* key, std::size_t maxItems) const {
    const json::value* v = obj_.if_contains(key);
    if (!v) return invalidBody("O campo " + quoted(key) + " é obrigatório.");
    if (!v->is_array()) return invalidBody("O campo " + quoted(key) + " deve ser uma lista.");
    const auto& arr = v->as_array();
    if (arr.size() > maxItems)
        return invalidBody("O campo " + quoted(key) + " aceita no máximo " + std::to_string(maxItems) + " itens.");
    std::vector<std::string> out;
    for (const auto& item : arr) {
        if (!item.is_string()) return invalidBody("O campo " + quoted(key) + " deve ser uma lista de ids.");
        out.emplace_back(item.as_string());
    }
    return out;
}

Result<std::string> Body::oneOf(const char* key, std::initializer_list<const char*> allowed) const {
    const json::value* v = obj_.if_contains(key);
    if (v && v->is_string())
        for (const char* a : allowed)
            if (v->as_string() == a) return std::string(a);
    std::string list;
    for (const char* a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
    return invalidBody("O campo " + quoted(key) + " deve ser um de: " + list + ".");
}

}  // namespace velicor
