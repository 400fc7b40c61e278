#ifndef OPENSIM_XML_FILE_H_
#define OPENSIM_XML_FILE_H_
/** @file
 * The one way the layer reads an XML file (settings, model, external loads, force sets), and
 * the few helpers its readers and writers share.
 *
 * A file is read whole and parsed once, in place, by pugixml, which reports malformed input
 * instead of trusting it and never recurses. What pugixml lets pass and an XML file may not
 * hold is refused in the same read: NUL bytes and other control characters, bytes that are not
 * UTF-8 (unless the declaration names another encoding), DOCTYPEs, elements nested deeper than
 * kMaxXmlNesting, a second root element, duplicate attributes, '<' inside an attribute value and
 * references to entities XML does not define. Every such error is an Exception naming the file,
 * the line and the column.
 *
 * A declared encoding other than UTF-8 (Windows-1252, ISO-8859-1) is read byte by byte: names
 * and text keep the file's own bytes, so that they match the column labels of the motion files
 * written beside the model in that encoding.
 *
 * Comments are not kept. The text of an element that comments split into pieces is joined into
 * its first piece when the file is read, so that textOf() is a view into the document.
 */
#include <pugixml.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace OpenSim {

/** Deepest element nesting accepted; real model and settings files stay far below it. */
constexpr int kMaxXmlNesting = 1000;

/** A checked, parsed XML file; its nodes live as long as it does. */
class XmlFile {
public:
    /** Reads and checks the file. kind names it in messages ("model file"), operation starts
     * them ("Model"): `<operation>: ERROR- <kind> "<fileName>" ...`. A file that cannot be
     * read, is not a regular file or is not well-formed is an Exception. */
    XmlFile(const std::string& fileName, const std::string& kind, const std::string& operation);
    /** Checks and parses text as the contents of the file named; for text read already. */
    static std::unique_ptr<XmlFile> fromText(std::string text, const std::string& fileName, const std::string& kind,
                                             const std::string& operation);
    XmlFile(const XmlFile&) = delete;
    XmlFile& operator=(const XmlFile&) = delete;

    /** The root element. */
    pugi::xml_node root() const { return _document.document_element(); }
    const std::string& fileName() const { return _fileName; }

private:
    XmlFile() = default;
    void parse(const std::string* original, const std::string& kind, const std::string& operation);

    std::string _fileName;
    std::string _text;  // the buffer pugixml parsed in place
    pugi::xml_document _document;
};

/** The element children of a node, in file order (text and other nodes skipped). */
class XmlElements {
public:
    class iterator {
    public:
        explicit iterator(pugi::xml_node node) : _node(skip(node)) {}
        pugi::xml_node operator*() const { return _node; }
        const pugi::xml_node* operator->() const { return &_node; }
        iterator& operator++() {
            _node = skip(_node.next_sibling());
            return *this;
        }
        bool operator==(const iterator& other) const { return _node == other._node; }
        bool operator!=(const iterator& other) const { return _node != other._node; }

    private:
        static pugi::xml_node skip(pugi::xml_node node) {
            while (node && node.type() != pugi::node_element) node = node.next_sibling();
            return node;
        }
        pugi::xml_node _node;
    };
    explicit XmlElements(pugi::xml_node parent) : _parent(parent) {}
    iterator begin() const { return iterator(_parent.first_child()); }
    iterator end() const { return iterator(pugi::xml_node()); }

private:
    pugi::xml_node _parent;
};
inline XmlElements elementsOf(const pugi::xml_node& parent) { return XmlElements(parent); }

/** The element's tag; "" for no element. */
inline std::string_view tagOf(const pugi::xml_node& element) { return element.name(); }
/** The value of an attribute; "" when the element has none of that name. */
inline std::string_view attributeOf(const pugi::xml_node& element, const char* name) {
    return element.attribute(name).value();
}
/** The text directly inside an element, white space around it removed; "" for no element. */
std::string_view textOf(const pugi::xml_node& element);

/** The line of the file an element of a parsed file starts on (1 for the first); 0 when it is not
 * known. */
int lineOf(const pugi::xml_node& element);

/** Warns, for every element under root, of each of its settings (child elements whose tag begins
 * with a lowercase letter; objects of lists begin with a capital) given more than once: naming
 * the file, the setting, the element holding it and the line of each further copy. The readers
 * of model files take the first copy, as the settings reader does. Objects (elements whose
 * tag begins with a capital) for which readElsewhere is true are left out with all they hold:
 * their reader warns itself. */
void warnOfRepeatedSettings(const pugi::xml_node& root, const std::string& fileName, const std::string& operation,
                            const std::function<bool(const pugi::xml_node&)>& readElsewhere);

/** Appends an element with the tag and, when text is not empty, that text. */
pugi::xml_node appendElement(pugi::xml_node& parent, std::string_view tag, std::string_view text = {});
/** Appends a comment; text that would end it early is mended. */
void appendComment(pugi::xml_node& parent, std::string_view text);
/** A document with the declaration `<?xml version="1.0" encoding="UTF-8" ?>` and nothing else. */
void startDocument(pugi::xml_document& document);
/** The document as text, indented by tabs, as settings files are. */
std::string documentText(const pugi::xml_document& document);

}  // namespace OpenSim
#endif
