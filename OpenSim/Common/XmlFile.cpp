#include "XmlFile.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "Exception.h"
#include "IO.h"
#include "Messages.h"

namespace OpenSim {

namespace {

std::string errorStart(const std::string& operation, const std::string& kind, const std::string& fileName) {
    return operation + ": ERROR- " + kind + " \"" + fileName + "\"";
}

/** " at line L, column C" of a byte offset into the file's text (columns count bytes from 1). */
std::string placeIn(const std::string& text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
    const std::size_t lineStart = offset == 0 ? 0 : text.rfind('\n', offset - 1);
    const std::size_t column = lineStart == std::string::npos || offset == 0 ? offset + 1 : offset - lineStart;
    return " at line " + std::to_string(line) + ", column " + std::to_string(column);
}


/** True unless the XML declaration names an encoding other than UTF-8. */
bool declaresUtf8(const std::string& text) {
    const std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (text.compare(start, 5, "<?xml") != 0) return true;
    const std::size_t end = text.find("?>", start);
    const std::string declaration = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::size_t at = declaration.find("encoding");
    if (at == std::string::npos) return true;
    at = declaration.find_first_of("\"'", at);
    if (at == std::string::npos) return true;
    const std::size_t close = declaration.find(declaration[at], at + 1);
    if (close == std::string::npos) return true;
    const std::string name = IO::Lowercase(declaration.substr(at + 1, close - at - 1));
    return name == "utf-8" || name == "utf8";
}

/** Length of the UTF-8 sequence starting at p (end bounds it), 0 when it is not one. */
std::size_t utf8Length(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    std::size_t n;
    unsigned long low;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, low = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, low = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, low = 0x10000;
    else
        return 0;
    if (static_cast<std::size_t>(end - p) < n) return 0;
    unsigned long cp = c & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < low || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

/** The offset of the first byte an XML file may not hold (NUL, control characters other than tab,
 * line feed and carriage return, and with utf8 bytes outside UTF-8 sequences), or npos. Blocks of
 * the text are tested 16 bytes at a time (vector instructions, no branch per byte) and only a
 * block that holds such a byte, or any byte above 127, is looked at byte by byte. */
std::size_t firstForbiddenByte(const std::string& text, bool utf8) {
    typedef unsigned char Bytes __attribute__((vector_size(16)));
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    constexpr std::size_t kBlock = 1024;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t n = std::min(kBlock, size - at);
        bool look = n % 16 != 0;  // a short tail is looked at byte by byte
        if (!look) {
            Bytes control{}, high{};
            for (std::size_t i = 0; i < n; i += 16) {
                Bytes c;
                std::memcpy(&c, data + at + i, 16);
                control |= (Bytes)((c < 0x20) & (c != '\t') & (c != '\n') & (c != '\r'));
                high |= (Bytes)(c >= 0x80);
            }
            Bytes flagged = utf8 ? (control | high) : control;
            unsigned long long words[2];
            std::memcpy(words, &flagged, 16);
            look = (words[0] | words[1]) != 0;
        }
        if (!look) {
            at += n;
            continue;
        }
        // Byte by byte; a UTF-8 sequence may run into the next block, which then starts after it.
        const std::size_t blockEnd = at + n;
        while (at < blockEnd) {
            const unsigned char c = data[at];
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return at;
            if (c < 0x80 || !utf8) {
                ++at;
                continue;
            }
            const std::size_t length = utf8Length(data + at, data + size);
            if (length == 0) return at;
            at += length;
        }
    }
    return std::string::npos;
}

/** Appends code point cp as UTF-8. */
void appendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

/** The text with its entity and character references replaced; on a reference XML does not
 * define, returns false and the offset of its '&' in bad. */
bool unescape(std::string_view text, std::string& out, std::size_t& bad) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const std::size_t semicolon = text.find(';', i);
        if (semicolon == std::string_view::npos || semicolon - i > 12) {
            bad = i;
            return false;
        }
        const std::string_view name = text.substr(i + 1, semicolon - i - 1);
        if (name == "lt")
            out += '<';
        else if (name == "gt")
            out += '>';
        else if (name == "amp")
            out += '&';
        else if (name == "apos")
            out += '\'';
        else if (name == "quot")
            out += '"';
        else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            unsigned long cp = 0;
            bool ok = !digits.empty();
            for (char c : digits) {
                int d;
                if (c >= '0' && c <= '9')
                    d = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    d = c - 'A' + 10;
                else {
                    ok = false;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(d);
                if (cp > 0x10FFFF) {
                    ok = false;
                    break;
                }
            }
            const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                                 (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
            if (!ok || !allowed) {
                bad = i;
                return false;
            }
            appendUtf8(out, cp);
        } else {
            bad = i;
            return false;
        }
        i = semicolon + 1;
    }
    return true;
}

/** What went wrong, in the words XML readers use, and what that means here. */
std::pair<const char*, const char*> describe(pugi::xml_parse_status status) {
    switch (status) {
        case pugi::status_unrecognized_tag:
            return {"invalid token", " (markup that is no tag, comment or declaration)"};
        case pugi::status_bad_pi:
            return {"unclosed token", " (a declaration or processing instruction cut off or malformed)"};
        case pugi::status_bad_comment:
            return {"unclosed comment", ""};
        case pugi::status_bad_cdata:
            return {"unclosed CDATA section", ""};
        case pugi::status_bad_doctype:
            return {"unclosed DOCTYPE", ""};
        case pugi::status_bad_pcdata:
            return {"invalid text", ""};
        case pugi::status_bad_start_element:
            return {"unclosed token", " (a start tag cut off or malformed)"};
        case pugi::status_bad_attribute:
            return {"unclosed token", " (an attribute cut off or malformed)"};
        case pugi::status_bad_end_element:
            return {"unclosed token", " (an end tag cut off or malformed)"};
        case pugi::status_end_element_mismatch:
            return {"mismatched tag", " (an end tag that is not its start tag's, or an element never closed)"};
        case pugi::status_no_document_element:
            return {"no element found", ""};
        default:
            return {"error of the XML reader", ""};
    }
}

/** The offset of text before the first '<' or after the last '>', or npos: in a file that parses,
 * text outside every element, which pugixml skips. */
std::size_t textOutsideTheRoot(const std::string& text) {
    const std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const std::size_t first = text.find_first_not_of(" \t\r\n", start);
    if (first != std::string::npos && text[first] != '<') return first;
    const std::size_t last = text.rfind('>');
    if (last == std::string::npos) return std::string::npos;
    const std::size_t after = text.find_first_not_of(" \t\r\n", last + 1);
    return after;
}

/** Throws the parse's errors: what is wrong, where (line and column in the file as it holds
 * it, read again when only the parsed copy is at hand) and what to do. */
class ParseFailure {
public:
    ParseFailure(std::string start, const std::string& fileName, const std::string* original)
        : _start(std::move(start)), _fileName(fileName), _original(original) {}
    const std::string& start() const { return _start; }
    [[noreturn]] void operator()(std::size_t offset, const std::string& what, const std::string& after = "") const {
        throw Exception(_start + " " + what + place(offset) + after + ".");
    }

private:
    std::string place(std::size_t offset) const {
        if (_original) return placeIn(*_original, offset);
        // pugixml parses in place, so positions are counted in the text as the file holds it.
        return placeIn(IO::ReadRegularFile(_fileName, _start + " could not be read"), offset);
    }
    std::string _start;
    const std::string& _fileName;
    const std::string* _original;
};

/** Offsets in the parsed buffer of its nodes and values. */
struct Offsets {
    const std::string& text;
    std::size_t of(const char* p) const {
        const char* buffer = text.data();
        return p >= buffer && p < buffer + text.size() ? static_cast<std::size_t>(p - buffer) : 0;
    }
    static std::size_t of(const pugi::xml_node& node) {
        const std::ptrdiff_t at = node.offset_debug();
        return at > 0 ? static_cast<std::size_t>(at) : std::size_t(0);
    }
};

/** The bytes before any XML is read: UTF-8 (or a declared single-byte encoding), no NUL, no
 * control character. */
void checkBytes(const std::string& text, const ParseFailure& fail) {
    // UTF-16 and UTF-32 start with a byte order mark or with '<' and NUL bytes next to each other.
    const bool byteOrderMark = text.compare(0, 2, "\xFE\xFF") == 0 || text.compare(0, 2, "\xFF\xFE") == 0;
    const bool wideStart = text.compare(0, 2, std::string("<\0", 2)) == 0 ||
                           text.compare(0, 2, std::string("\0<", 2)) == 0 ||
                           text.compare(0, 4, std::string("\0\0\0<", 4)) == 0;
    if (byteOrderMark || wideStart) throw Exception(fail.start() + " is encoded in UTF-16 or UTF-32; save it as UTF-8.");
    const std::size_t forbidden = firstForbiddenByte(text, declaresUtf8(text));
    if (forbidden == std::string::npos) return;
    const unsigned char c = static_cast<unsigned char>(text[forbidden]);
    if (c == 0) fail(forbidden, "is not well-formed XML: it holds a NUL byte");
    if (c < 0x20) {
        char code[8];
        std::snprintf(code, sizeof code, "%02X", c);
        fail(forbidden, std::string("is not well-formed XML: it holds the control character U+00") + code);
    }
    fail(forbidden, "is not well-formed XML: it holds bytes that are not UTF-8",
         "; declare the file's encoding (<?xml version=\"1.0\" encoding=\"Windows-1252\"?>) or save it as UTF-8");
}

/** pugixml's one parse, in place. */
void loadInPlace(pugi::xml_document& document, std::string& text, const ParseFailure& fail) {
    const unsigned options = pugi::parse_cdata | pugi::parse_eol | pugi::parse_wconv_attribute | pugi::parse_doctype;
    const pugi::xml_parse_result result = document.load_buffer_inplace(text.data(), text.size(), options, pugi::encoding_utf8);
    if (result) return;
    if (result.status == pugi::status_out_of_memory) throw Exception(fail.start() + " could not be read: out of memory.");
    const auto [words, meaning] = describe(result.status);
    fail(static_cast<std::size_t>(result.offset), std::string("is not well-formed XML: ") + words, meaning);
}

/** What lies beside the root element: no DOCTYPE, no second root, no text. */
void checkTopLevel(const pugi::xml_document& document, const Offsets& offsets, const ParseFailure& fail) {
    int roots = 0;
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_doctype)
            fail(Offsets::of(node), "holds a DOCTYPE", ": DOCTYPEs and the entities they declare are not read; remove it");
        if (node.type() == pugi::node_element && ++roots == 2)
            fail(Offsets::of(node), "is not well-formed XML: junk after document element (a second root element)");
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
            fail(offsets.of(node.value()), "is not well-formed XML: junk after document element (text outside the root)");
    }
}

/** One element's attributes: no duplicate, no '<', references replaced. */
void checkAttributes(pugi::xml_node node, const Offsets& offsets, const ParseFailure& fail, std::string& decoded) {
    std::size_t bad = 0;
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        for (pugi::xml_attribute b = node.first_attribute(); b != a; b = b.next_attribute())
            if (std::strcmp(a.name(), b.name()) == 0)
                fail(offsets.of(a.name()), std::string("is not well-formed XML: duplicate attribute \"") + a.name() + "\"");
        const char* value = a.value();
        if (const char* lt = std::strchr(value, '<'))
            fail(offsets.of(lt), "is not well-formed XML: '<' inside an attribute value");
        if (std::strchr(value, '&')) {
            if (!unescape(value, decoded, bad))
                fail(offsets.of(value + bad), "is not well-formed XML: a reference to an undefined entity");
            a.set_value(decoded.c_str());
        }
    }
}

/** One element's text: references replaced, pieces joined into the first; no DOCTYPE inside. */
void joinText(pugi::xml_node node, const Offsets& offsets, const ParseFailure& fail, std::string& decoded) {
    std::size_t bad = 0;
    pugi::xml_node firstText;
    for (pugi::xml_node c = node.first_child(); c;) {
        const pugi::xml_node next = c.next_sibling();
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            const char* value = c.value();
            if (c.type() == pugi::node_pcdata && std::strchr(value, '&')) {
                if (!unescape(value, decoded, bad))
                    fail(offsets.of(value + bad), "is not well-formed XML: a reference to an undefined entity");
                c.set_value(decoded.c_str());
            }
            if (!firstText) {
                firstText = c;
            } else {
                firstText.set_value((std::string(firstText.value()) + c.value()).c_str());
                node.remove_child(c);
            }
        } else if (c.type() == pugi::node_doctype) {
            fail(Offsets::of(c), "holds a DOCTYPE", ": DOCTYPEs and the entities they declare are not read; remove it");
        }
        c = next;
    }
}

/** Every element, depth first and without recursion: its nesting, its attributes, its text. */
void checkAndJoinElements(pugi::xml_document& document, const Offsets& offsets, const ParseFailure& fail) {
    std::string decoded;
    int depth = 1;
    pugi::xml_node node = document.document_element();
    while (node) {
        if (depth > kMaxXmlNesting)
            fail(Offsets::of(node), "nests its elements more than " + std::to_string(kMaxXmlNesting) + " levels deep",
                 "; it is not a model or settings file");
        checkAttributes(node, offsets, fail, decoded);
        joinText(node, offsets, fail, decoded);
        // Next element: first child element, else next sibling element, else up.
        pugi::xml_node child = node.first_child();
        while (child && child.type() != pugi::node_element) child = child.next_sibling();
        if (child) {
            node = child;
            ++depth;
            continue;
        }
        while (node) {
            pugi::xml_node sibling = node.next_sibling();
            while (sibling && sibling.type() != pugi::node_element) sibling = sibling.next_sibling();
            if (sibling) {
                node = sibling;
                break;
            }
            node = node.parent();
            if (--depth == 0 || node.type() != pugi::node_element) node = pugi::xml_node();
        }
    }
}

}  // namespace

XmlFile::XmlFile(const std::string& fileName, const std::string& kind, const std::string& operation)
    : _fileName(fileName) {
    raisingAbout(fileName, [&] {
        _text = IO::ReadRegularFile(fileName, errorStart(operation, kind, fileName) + " could not be read");
        parse(nullptr, kind, operation);
    });
}

std::unique_ptr<XmlFile> XmlFile::fromText(std::string text, const std::string& fileName, const std::string& kind,
                                           const std::string& operation) {
    std::unique_ptr<XmlFile> file(new XmlFile());
    file->_fileName = fileName;
    file->_text = text;
    raisingAbout(fileName, [&] { file->parse(&text, kind, operation); });
    return file;
}

void XmlFile::parse(const std::string* original, const std::string& kind, const std::string& operation) {
    const ParseFailure fail(errorStart(operation, kind, _fileName), _fileName, original);
    checkBytes(_text, fail);
    const std::size_t outside = textOutsideTheRoot(_text);  // before the parse changes the text
    loadInPlace(_document, _text, fail);
    if (outside != std::string::npos)
        fail(outside, "is not well-formed XML: junk after document element (text outside the root)");
    const Offsets offsets{_text};
    checkTopLevel(_document, offsets, fail);
    checkAndJoinElements(_document, offsets, fail);
}

int lineOf(const pugi::xml_node& element) {
    // The offset is the element's name's from the start of the buffer parsed, so that buffer's
    // newlines before the name count the lines.
    const std::ptrdiff_t at = element.offset_debug();
    if (at <= 0) return 0;
    const char* name = element.name();
    return 1 + static_cast<int>(std::count(name - at, name, '\n'));
}

void warnOfRepeatedSettings(const pugi::xml_node& root, const std::string& fileName, const std::string& operation,
                            const std::function<bool(const pugi::xml_node&)>& readElsewhere) {
    std::vector<pugi::xml_node> pending{root};
    std::vector<std::string_view> seen;
    while (!pending.empty()) {
        const pugi::xml_node element = pending.back();
        pending.pop_back();
        seen.clear();
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) continue;
            const char* tag = child.name();
            if (!(tag[0] >= 'a' && tag[0] <= 'z')) {
                if (tag[0] != '\0' && !readElsewhere(child)) pending.push_back(child);
                continue;
            }
            // A setting holding text alone has nothing under it to look into.
            const pugi::xml_node inner = child.first_child();
            if (inner && (inner.type() != pugi::node_pcdata || inner.next_sibling())) pending.push_back(child);
            // Compared by length first: the settings of one element rarely share it.
            const std::string_view setting(tag);
            if (std::find(seen.begin(), seen.end(), setting) == seen.end()) {
                seen.push_back(setting);
                continue;
            }
            const std::string_view name = attributeOf(element, "name");
            warn(operation, ": file \"", fileName, "\": <", tag, "> is given twice in <", tagOf(element),
                 name.empty() ? std::string() : " name=\"" + std::string(name) + "\"", ">; the copy on line ",
                 lineOf(child), " is ignored (the first counts).");
        }
    }
}

std::string_view textOf(const pugi::xml_node& element) {
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata) continue;
        return IO::TrimView(c.value());
    }
    return {};
}

pugi::xml_node appendElement(pugi::xml_node& parent, std::string_view tag, std::string_view text) {
    pugi::xml_node element = parent.append_child(std::string(tag).c_str());
    if (!text.empty()) element.append_child(pugi::node_pcdata).set_value(std::string(text).c_str());
    return element;
}

void appendComment(pugi::xml_node& parent, std::string_view text) {
    std::string mended(text);
    for (std::size_t at = mended.find("--"); at != std::string::npos; at = mended.find("--", at + 2))
        mended.insert(at + 1, " ");
    if (!mended.empty() && mended.back() == '-') mended += ' ';
    parent.append_child(pugi::node_comment).set_value(mended.c_str());
}

void startDocument(pugi::xml_document& document) {
    document.reset();
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
}

std::string documentText(const pugi::xml_document& document) {
    std::ostringstream out;
    document.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

}  // namespace OpenSim
