/*
 * Turns translation XML into a table from text id to text for one language. The loading functions
 * differ in where the XML comes from, and once they have it they hand it to Read, which does the
 * parsing. Read refuses a bad document before it stores anything, then walks the whole tree and
 * adds one entry for each usable "string" element. Problems with the source show up as log lines
 * and an empty table, so callers test IsEmpty or Contains.
 */
#include "localization/translation_container.h"

#include <pugixml.hpp>

#include "core/utilities.h"
#include "engine/bundles/asset_bundle.h"
#include "engine/log.h"
#include "localization/localization_resources.h"

namespace {

// The node after aNode in document order within aRoot's subtree, or none. Walking without recursion
// keeps a deeply nested (downloaded) document from exhausting the stack.
pugi::xml_node NextInPreorder(pugi::xml_node aNode, const pugi::xml_node& aRoot) {
  // Children come before siblings, so an element is visited ahead of its content.
  if (aNode.first_child()) return aNode.first_child();
  // From a node without children, climbs until some ancestor has a next sibling. Stopping at aRoot
  // keeps the walk from leaving the subtree into aRoot's own siblings; a childless aRoot skips the
  // loop and ends the walk at once.
  while (aNode && aNode != aRoot) {
    if (aNode.next_sibling()) return aNode.next_sibling();
    aNode = aNode.parent();
  }
  return {};
}

// Inner text with markup inside concatenated as text; pugixml has already decoded the five XML
// entities and character references (parse_escapes) and knows no others.
std::string InnerText(const pugi::xml_node& aNode) {
  std::string text;
  // The walk starts after aNode itself and covers its descendants. The text "Hello " followed by a
  // nested element holding "world" gives "Hello world".
  for (pugi::xml_node node = NextInPreorder(aNode, aNode); node; node = NextInPreorder(node, aNode))
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) text += node.value();
  return text;
}

}  // namespace

TranslationContainer TranslationContainer::FromResource(const std::string& aFileName,
                                                        const std::string& aLanguageAbbreviation) {
  TranslationContainer container;
  auto text = LocalizationResources::ReadText(std::string(LocalizationResources::kTextFolder) + aFileName);
  if (!text) {
    engine::Log::Info("Failed to load: " + aFileName);
    return container;
  }
  container.Read(*text, aLanguageAbbreviation, aFileName);
  return container;
}

TranslationContainer TranslationContainer::FromResource(const std::string& aFileName, SystemLanguage aLanguage) {
  return FromResource(aFileName, Utilities::GetAbbreviationFromLanguage(aLanguage));
}

TranslationContainer TranslationContainer::FromXml(const std::string& aXmlText, const std::string& aLanguageAbbreviation,
                                                   const std::string& aSourceName) {
  TranslationContainer container;
  container.Read(aXmlText, aLanguageAbbreviation, aSourceName);
  return container;
}

TranslationContainer TranslationContainer::FromXml(const std::string& aXmlText, SystemLanguage aLanguage,
                                                   const std::string& aSourceName) {
  return FromXml(aXmlText, Utilities::GetAbbreviationFromLanguage(aLanguage), aSourceName);
}

TranslationContainer TranslationContainer::FromBundle(engine::AssetBundle& aBundle, SystemLanguage aLanguage) {
  // The bundle is asked to load the asset only when it lists one; an absent asset and a failed
  // load then share the same warning.
  auto asset = aBundle.Contains("Translation") ? aBundle.LoadTextAsset("Translation") : nullptr;
  if (!asset) {
    engine::Log::Warning("Bundle " + aBundle.name() + " has no \"Translation\" text; its items have no display names.");
    return {};
  }
  return FromXml(asset->text, aLanguage, aBundle.name() + "/Translation");
}

const std::string& TranslationContainer::operator[](const std::string& aId) const {
  // Static, because a reference to it is returned and must outlive the call. A reference to a
  // found text lasts only as long as its entry, so copy it before the table is cleared or
  // destroyed.
  static const std::string kEmpty;
  auto it = textTable.find(aId);
  return it == textTable.end() ? kEmpty : it->second;
}

// Swapping with a temporary frees the bucket array too, which clear() may keep allocated.
void TranslationContainer::Clear() { std::unordered_map<std::string, std::string>().swap(textTable); }

void TranslationContainer::Read(const std::string& aXmlText, const std::string& aLanguageAbbreviation,
                                const std::string& aSourceName) {
  pugi::xml_document document;
  // parse_doctype keeps a DOCTYPE as a node so it can be refused; pugixml never expands entities a
  // DTD declares nor loads external ones, but a table that declares any is not one we wrote.
  auto result = document.load_buffer(aXmlText.data(), aXmlText.size(), pugi::parse_default | pugi::parse_doctype,
                                     pugi::encoding_utf8);
  if (!result) {
    engine::Log::Error("Translation XML " + aSourceName + " is malformed (" + result.description() + " at byte " +
                       std::to_string(result.offset) + "); it is not used.");
    return;
  }
  // A DOCTYPE stands at the top level of a document, so its direct children are enough to look
  // through. This pass finishes before the first entry is stored, so a refusal leaves nothing half
  // read.
  for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_doctype) {
      engine::Log::Error("Translation XML " + aSourceName + " declares a DOCTYPE, which tables may not; it is not used.");
      return;
    }
  }

  // Collects one entry. Id and the asked language each add one to count, while English is set
  // aside uncounted as the fallback. Asked for "es", the children Id, en, es bring count to 2 and
  // store the Spanish text; asked for "fr", count stays at 1 and the English text is stored.
  auto visit = [&](const pugi::xml_node& aEntry) {
    std::string id, english, text;
    int count = 0;
    // Stops at a count of 2, since the English fallback is no longer needed then.
    for (pugi::xml_node child = aEntry.first_child(); child && count < 2; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      std::string_view name = child.name();
      if (name == "Id") {
        id = InnerText(child);
        ++count;
      } else if (name == aLanguageAbbreviation) {
        // This test comes before the one for "en", so when English is the asked language its text
        // is counted as found and no fallback is reported.
        text = InnerText(child);
        ++count;
      } else if (name == "en") {
        english = InnerText(child);
      }
    }
    if (id.empty()) {
      engine::Log::Error("Translation id: " + id + " does not exits.");
      return;
    }
    // Checked ahead of the missing-language case, so a repeated entry logs one error and not two.
    if (textTable.count(id)) {
      engine::Log::Error("Translation id: " + id + " appears more than once in " + aSourceName +
                         "; the first entry is kept.");
      return;
    }
    // Tests count and not whether text is empty, so a translation present but left blank stays
    // blank. If the English text is missing as well, the id is stored with an empty text and
    // Contains still reports it.
    if (count < 2) {
      engine::Log::Error("Translation for id: " + id + " does not exits. Defaulting to English.");
      textTable.emplace(std::move(id), std::move(english));
    } else {
      textTable.emplace(std::move(id), std::move(text));
    }
  };
  // The walk also goes down into "string" elements, so one nested inside another becomes an entry
  // of its own.
  for (pugi::xml_node node = NextInPreorder(document, document); node; node = NextInPreorder(node, document))
    if (node.type() == pugi::node_element && std::string_view(node.name()) == "string") visit(node);
}
