#include "XmlFile.h"

#include <expat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <type_traits>

#include "Exception.h"
#include "IO.h"

namespace OpenSim {

namespace {

struct NestingCount {
    XML_Parser parser;
    int depth = 0;
    bool tooDeep = false;
    bool doctype = false;
};

/** Model and settings files have no document type; what one declares (entities above all) the
 * reader would not expand, and the file would say something else than it seems to. */
void XMLCALL startDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* count = static_cast<NestingCount*>(data);
    count->doctype = true;
    XML_StopParser(count->parser, XML_FALSE);
}

void XMLCALL startElement(void* data, const XML_Char*, const XML_Char**) {
    auto* count = static_cast<NestingCount*>(data);
    if (++count->depth > kMaxXmlNesting && !count->tooDeep) {
        count->tooDeep = true;
        XML_StopParser(count->parser, XML_FALSE);
    }
}

void XMLCALL endElement(void* data, const XML_Char*) { --static_cast<NestingCount*>(data)->depth; }

/** Expat knows UTF-8, UTF-16, ISO-8859-1 and US-ASCII; Simbody's reader takes any other declared
 * encoding (Windows-1252, say) byte by byte. So does the check: the markup is ASCII in every
 * such encoding, and well-formedness is about the markup. */
int XMLCALL byteByByte(void*, const XML_Char*, XML_Encoding* info) {
    for (int i = 0; i < 256; ++i) info->map[i] = i;
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

std::string errorStart(const std::string& operation, const std::string& kind, const std::string& fileName) {
    return operation + ": ERROR- " + kind + " \"" + fileName + "\"";
}

}  // namespace

void checkWellFormedXml(const std::string& text, const std::string& fileName, const std::string& kind,
                        const std::string& operation) {
    // Expat reports a NUL byte as an invalid token too, but Simbody would read the text only up
    // to it: said plainly, with its place.
    const std::size_t nul = text.find('\0');
    std::unique_ptr<std::remove_pointer<XML_Parser>::type, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate(nullptr), &XML_ParserFree);
    if (!parser) throw Exception(errorStart(operation, kind, fileName) + " could not be checked: out of memory.");
    NestingCount count{parser.get()};
    XML_SetUserData(parser.get(), &count);
    XML_SetElementHandler(parser.get(), startElement, endElement);
    XML_SetStartDoctypeDeclHandler(parser.get(), startDoctype);
    XML_SetUnknownEncodingHandler(parser.get(), byteByByte, nullptr);
    // Checked in slices: XML_Parse takes an int length.
    const std::size_t slice = 1 << 26;
    const std::size_t checked = nul == std::string::npos ? text.size() : nul + 1;
    XML_Status status;
    std::size_t at = 0;
    bool last;
    do {
        const std::size_t n = std::min(slice, checked - at);
        last = at + n == checked;
        status = XML_Parse(parser.get(), text.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
        at += n;
    } while (status == XML_STATUS_OK && !last);
    if (status == XML_STATUS_OK) return;
    const std::string place = " at line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
                              std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1);
    if (count.doctype)
        throw Exception(errorStart(operation, kind, fileName) + " holds a DOCTYPE" + place +
                        ": DOCTYPEs and the entities they declare are not read; remove it.");
    if (count.tooDeep)
        throw Exception(errorStart(operation, kind, fileName) + " nests its elements more than " +
                        std::to_string(kMaxXmlNesting) + " levels deep" + place +
                        "; it is not a model or settings file.");
    if (nul != std::string::npos && XML_GetCurrentByteIndex(parser.get()) >= static_cast<XML_Index>(nul))
        throw Exception(errorStart(operation, kind, fileName) + " is not well-formed XML: it holds a NUL byte" +
                        place + ".");
    throw Exception(errorStart(operation, kind, fileName) + " is not well-formed XML: " +
                    XML_ErrorString(XML_GetErrorCode(parser.get())) + place + ".");
}

void readXmlFile(const std::string& fileName, const std::string& kind, const std::string& operation,
                 SimTK::Xml::Document& document) {
    raisingAbout(fileName, [&] {
        const std::string text =
            IO::ReadRegularFile(fileName, errorStart(operation, kind, fileName) + " could not be read");
        checkWellFormedXml(text, fileName, kind, operation);
        try {
            document.readFromString(text.c_str());
        } catch (const std::exception& e) {
            throw Exception(errorStart(operation, kind, fileName) + " could not be read as XML: " + IO::Trim(e.what()));
        }
    });
}

}  // namespace OpenSim
