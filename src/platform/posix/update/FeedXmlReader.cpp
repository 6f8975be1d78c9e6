/*
 * Parses an update feed with libxml2 and returns the text of each item under rss and channel,
 * leaving every judgment to the caller. Before parsing, read installs SAX callbacks that stop the
 * parse at any document type or entity declaration, recording that in a ParserState hung on the
 * parser's _private pointer. Afterwards it checks that flag first, then well-formedness, then the
 * rss and channel structure. readItem gathers child elements by name and namespace and the
 * enclosure's attributes, each absent when missing.
 */
#include "platform/posix/update/FeedXmlReader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <mutex>

#include "platform/UpdaterError.h"

namespace pellora {

namespace {

const xmlChar* xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

struct ParserState {
    bool declaresDocumentType = false;
};

// A document type is the only way to declare entities; the feed never needs one, so its
// first sign stops the parse before any declaration inside is read.
void refuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    // The flag is needed because a stopped parse alone would look like malformed XML; read checks
    // it first so the refusal names the real reason.
    static_cast<ParserState*>(parser->_private)->declaresDocumentType = true;
    xmlStopParser(parser);
}

void refuseEntity(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    // Entity declarations are refused the same way as a document type.
    refuseDocumentType(context, nullptr, nullptr, nullptr);
}

bool isElement(const xmlNode* node, const char* name, const char* ns) {
    if (node->type != XML_ELEMENT_NODE || !xmlStrEqual(node->name, xml(name))) return false;
    // A null namespace means the element must have none, so an item in some other namespace is not
    // counted.
    if (!ns) return node->ns == nullptr;
    return node->ns && xmlStrEqual(node->ns->href, xml(ns));
}

const xmlNode* firstChild(const xmlNode* parent, const char* name, const char* ns) {
    for (const xmlNode* child = parent->children; child; child = child->next) {
        if (isElement(child, name, ns)) return child;
    }
    return nullptr;
}

// Takes ownership of a libxml2 string, copying it and freeing the original; null becomes absent.
std::optional<std::string> owned(xmlChar* text) {
    if (!text) return std::nullopt;
    std::string value(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return value;
}

std::optional<std::string> childText(const xmlNode* parent, const char* name, const char* ns) {
    const xmlNode* child = firstChild(parent, name, ns);
    return child ? owned(xmlNodeGetContent(child)) : std::nullopt;
}

FeedItemText readItem(const xmlNode* item) {
    const char* ns = FeedXmlReader::kNamespace;
    FeedItemText text;
    text.version = childText(item, "version", ns);
    text.shortVersionString = childText(item, "shortVersionString", ns);
    // description is read without a namespace, unlike the updater's own elements.
    text.description = childText(item, "description", nullptr);
    text.releaseNotesLink = childText(item, "releaseNotesLink", ns);
    text.minimumSystemVersion = childText(item, "minimumSystemVersion", ns);
    if (const xmlNode* enclosure = firstChild(item, "enclosure", nullptr)) {
        auto* node = const_cast<xmlNode*>(enclosure);
        text.hasEnclosure = true;
        text.enclosureUrl = owned(xmlGetNoNsProp(node, xml("url")));
        text.enclosureLength = owned(xmlGetNoNsProp(node, xml("length")));
        text.enclosureType = owned(xmlGetNoNsProp(node, xml("type")));
        // The signature is the only attribute looked up in the updater's namespace; the others
        // must be unprefixed.
        text.enclosureSignature = owned(xmlGetNsProp(node, xml("edSignature"), xml(ns)));
    }
    return text;
}

[[noreturn]] void refuse(const std::string& reason) {
    throw UpdaterError(UpdaterError::feedRefused, "The update feed was refused: " + reason + ".");
}

}  // namespace

std::vector<FeedItemText> FeedXmlReader::read(std::string_view bytes) {
    if (bytes.size() > kMaxBytes) refuse("it is larger than 1 MiB");
    // xmlInitParser runs once per process so concurrent callers do not race on libxml2's global
    // setup.
    static std::once_flag initialized;
    std::call_once(initialized, [] { xmlInitParser(); });

    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> parser(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!parser) refuse("the parser could not start");
    ParserState state;
    parser->_private = &state;
    parser->sax->internalSubset = refuseDocumentType;
    parser->sax->externalSubset = refuseDocumentType;
    parser->sax->entityDecl = refuseEntity;
    // No NOENT, DTDLOAD or XINCLUDE: nothing is substituted or loaded; NONET on top.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    // NOERROR and NOWARNING keep libxml2 from printing diagnostics; failure is read from
    // wellFormed and the state flag instead.
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> document(
        xmlCtxtReadMemory(parser.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options),
        xmlFreeDoc);
    if (state.declaresDocumentType) refuse("it declares a document type");
    if (!document || !parser->wellFormed) refuse("it is not well-formed XML");

    const xmlNode* root = xmlDocGetRootElement(document.get());
    if (!root || !isElement(root, "rss", nullptr)) refuse("its root element is not <rss>");
    const xmlNode* channel = firstChild(root, "channel", nullptr);
    if (!channel) refuse("it has no <channel>");
    std::vector<FeedItemText> items;
    for (const xmlNode* child = channel->children; child; child = child->next) {
        if (isElement(child, "item", nullptr)) items.push_back(readItem(child));
    }
    return items;
}

}  // namespace pellora
