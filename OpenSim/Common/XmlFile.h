#ifndef OPENSIM_XML_FILE_H_
#define OPENSIM_XML_FILE_H_
/** @file
 * The one way the layer reads an XML file (settings, model, external loads, force sets).
 *
 * Simbody's XML reader trusts its input: a file cut off inside its declaration or holding a NUL
 * byte trips an assertion that ends the process, a file cut off inside an attribute value makes
 * it read past its buffer, and it recurses once per level of nesting. So every file is first
 * checked by expat, a parser hardened against hostile input; only a well-formed file, nested
 * no deeper than any model or settings file is, reaches SimTK::Xml, and it reaches it as the
 * very bytes that expat checked.
 */
#include <SimTKcommon.h>

#include <string>

namespace OpenSim {

/** Deepest element nesting accepted; real model and settings files stay far below it. */
constexpr int kMaxXmlNesting = 1000;

/** Throws an Exception for operation when text (the contents of the kind of file named, such
 * as "model file") is not well-formed XML, holds a NUL byte or nests its elements deeper than
 * kMaxXmlNesting; the message names the file, the line and the column. */
void checkWellFormedXml(const std::string& text, const std::string& fileName, const std::string& kind,
                        const std::string& operation);

/** Reads an XML file into document, after checkWellFormedXml passed it. A file that cannot be
 * read, and any error of Simbody's reader, is an Exception for operation naming the file. */
void readXmlFile(const std::string& fileName, const std::string& kind, const std::string& operation,
                 SimTK::Xml::Document& document);

}  // namespace OpenSim
#endif
