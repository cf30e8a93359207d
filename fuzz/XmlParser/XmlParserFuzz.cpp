// The XML reader over any bytes: the first byte picks the decoder (detected,
// UTF-8, UTF-16LE/BE, UTF-32LE/BE or code page 1252); the document and the
// fragment forms are parsed, and a parsed tree is queried and written back.
#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"
#include "XmlReader/Parser.h"
#include "XmlReader/Query.h"
#include "XmlReader/XmlError.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace Tovra::Xml;

namespace {

// Documents without a mark are read in the OEM code page, a setting.
Corvane::CorvaneMgr& services()
{
    static Corvane::CorvaneMgr* manager = [] {
        auto* made = new Corvane::CorvaneMgr(false);
        auto* config = new Tovra::Utilities::ConfigurationServer();
        made->addObject(config, false);
        config->getConfiguration().setInt("CodePageIdServer::systemOemCodePage", 437);
        return made;
    }();
    return *manager;
}

TranslatorHolder translatorFor(std::uint8_t choice, const std::uint8_t* begin, const std::uint8_t* end)
{
    switch (choice % 7) {
    case 1:
        return makeTranslator(begin, end, TextEncoding::Utf8, ByteOrder::Machine);
    case 2:
        return makeTranslator(begin, end, TextEncoding::Utf16, ByteOrder::Little);
    case 3:
        return makeTranslator(begin, end, TextEncoding::Utf16, ByteOrder::Big);
    case 4:
        return makeTranslator(begin, end, TextEncoding::Utf32, ByteOrder::Little);
    case 5:
        return makeTranslator(begin, end, TextEncoding::Utf32, ByteOrder::Big);
    case 6:
        return makeTranslator(begin, end, 1252);
    default:
        return makeTranslator(begin, end);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    services();
    if (size == 0)
        return 0;
    const std::uint8_t choice = data[0];
    const std::uint8_t* begin = data + 1;
    const std::uint8_t* end = data + size;
    for (const bool document : {true, false}) {
        try {
            auto translator = translatorFor(choice, begin, end);
            Parser parser; // no entity folder: no file is read
            std::shared_ptr<Node> nodes;
            if (document)
                parser.parseDocument(nodes, translator);
            else
                parser.parseFragment(nodes, translator);
            const std::u16string written = text(nodes, true);
            findNode(nodes, u"b");
            find(nodes, u"*/b[@k='1' @j]/text()");
            attribute(nodes, "k");
            (void)written;
        } catch (const Reader::XmlError&) {
        }
    }
    return 0;
}
