/*
 * Reads and writes settings kept either in an XML document or in an INI file, behind one access
 * interface. TqelDataStorage checks each call's arguments, then builds the access object for the
 * current storage type and name when it is first needed, and forwards the call to it. Changing the
 * name or the type drops that object, so the next call builds a new one. The XML access loads its
 * document on first use and maps a section and item to a slash-separated path. The INI access
 * keeps the whole file in a TqelMemIniFile, finds sections and keys without regard to ASCII case,
 * and writes the file back whole only when UpdateFile is called.
 */
#include "qelDataStorage.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "platform/Files.h"
#include "platform/IniText.h"
#include "qelXMLDoc.h"

namespace {

// A ReadTree over a hostile INI file could fan out without end even without a
// cycle; no real settings file comes near this.
constexpr size_t kMaxTreeItems = 100'000;

// Appends a trailing slash unless one is there: "Cfg" gives "Cfg/", "Cfg/" stays as it is, and an
// empty name gives "/".
std::string WithSlash(const std::string& section) {
    return !section.empty() && section.back() == '/' ? section : section + "/";
}

// Joins section and item into one path, so "Cfg" and "Port" give "Cfg/Port".
std::string ItemPath(const std::string& section, const std::string& item) {
    return WithSlash(section) + item;
}

// Throws at once and names the operation in the message, so no backend ever receives an empty
// section.
void CheckSection(const std::string& section, const char* operation) {
    if (section.empty())
        throw EqelDataStorageError(FormatText("Data path location not specified on %s", operation));
}

// An empty item is refused the same way, before Access is called, so no storage access object is
// built for a bad call.
void CheckItem(const std::string& item, const char* operation) {
    if (item.empty())
        throw EqelDataStorageError(FormatText("Data item not specified on %s", operation));
}

// A wrapper found through the document, released when it goes.
class TFoundNode {
public:
    // The node pointer is null when a lookup found nothing, and operator bool reports that; the
    // destructor hands the pointer back to the document in either case.
    TFoundNode(TqelXMLDocument& document, TqelXMLNode* node) : m_document(document), m_node(node) {}
    ~TFoundNode() { m_document.ReleaseNode(m_node); }
    // Copying is barred so that each found node is handed back exactly once.
    TFoundNode(const TFoundNode&) = delete;
    TFoundNode& operator=(const TFoundNode&) = delete;
    TqelXMLNode* operator->() const { return m_node; }
    TqelXMLNode& operator*() const { return *m_node; }
    explicit operator bool() const { return m_node != nullptr; }

private:
    TqelXMLDocument& m_document;
    TqelXMLNode* m_node;
};

// Calls f for each child element of `parent`, in document order. The walk
// hands out short-lived wrappers, so nothing piles up however many children.
template <typename F>
void ForEachChildElementOf(TqelXMLNode& parent, F f) {
    // ForEachNode walks every descendant element, so only those exactly one level below the parent
    // are passed on and deeper ones are skipped.
    const int childLevel = parent.Level() + 1;
    parent.ForEachNode(
        NodeTypeSet({ntElement}),
        [&](void*, TqelXMLNode& node) {
            if (node.Level() == childLevel) f(node);
            return true;
        },
        nullptr);
}

// Builds a "name=value" line, the form both backends return for section values.
std::string SectionLine(const std::string& name, const std::string& value) {
    return name + "=" + value;
}

}  // namespace

// -------------------------------------------------------------- TqelValuesList

TqelValuesList* TqelValuesList::Add(const std::string& name, const std::string& value) {
    // Children are held by unique_ptr, so the returned raw pointer stays valid while more siblings
    // are added and the vector grows.
    m_items.push_back(std::make_unique<TqelValuesList>(name, value));
    return m_items.back().get();
}

// ------------------------------------------------------- TqelDataStorageAccess

void TqelDataStorageAccess::ReadSectionTexts(const std::string&, TqelStrings&) {
    // A backend with no version of its own reaches this call and gets an error instead of an empty
    // list.
    throw EqelDataStorageError(
        FormatText("Abstract method %s called", "TqelDataStorageAccess.ReadSectionTexts"));
}

std::string TqelDataStorageAccess::FindSectionByID(const std::string& section, int id) {
    // Turns the number into its decimal text, so 42 is looked up as "42" through the text
    // overload.
    return FindSectionByID(section, std::to_string(id));
}

// ---------------------------------------------------- TqelXMLDataStorageAccess

TqelXMLDataStorageAccess::TqelXMLDataStorageAccess(const std::string& storageName)
    : m_document(std::make_unique<TqelXMLDocument>()) {
    // Only the file name is set here; the file is first read by EnsureLoaded.
    m_document->SetFileName(storageName);
}

TqelXMLDataStorageAccess::~TqelXMLDataStorageAccess() = default;

void TqelXMLDataStorageAccess::EnsureLoaded() {
    // Every reader and writer calls this first, so the document is loaded once and then kept until
    // Reload.
    if (m_loaded) return;
    m_document->Load();
    // Entity references are replaced right after loading, so the values read later hold the
    // resolved text.
    m_document->Root()->ResolveEntityReferences(TqelEntityResolution::Replace);
    // The flag is set before the instruction walk, so a throw during that walk does not lead to a
    // second Load on the next call.
    m_loaded = true;
    m_processingInstructions.clear();
    m_document->DOMDocument()->ForEachNode(
        NodeTypeSet({ntProcessingInstruction}),
        [this](void*, TqelXMLNode& node) {
            // Each processing instruction in the whole document becomes a "target=<data>" line,
            // the same form the INI backend builds.
            m_processingInstructions.push_back(
                FormatText("%s=<%s>", node.PITarget().c_str(), node.PIData().c_str()));
            return true;
        },
        nullptr);
}

void TqelXMLDataStorageAccess::UpdateFile() {
    // A document that was never loaded holds nothing of the file, so it is not saved over the
    // file.
    if (m_loaded) m_document->Save();
}

void TqelXMLDataStorageAccess::Reload() {
    // Clearing the flag makes EnsureLoaded read the file again and rebuild the
    // processing-instruction list.
    m_loaded = false;
    EnsureLoaded();
}

bool TqelXMLDataStorageAccess::SectionExists(const std::string& section) {
    EnsureLoaded();
    return m_document->PathExists(section);
}

bool TqelXMLDataStorageAccess::ValueExists(const std::string& section, const std::string& item) {
    EnsureLoaded();
    return m_document->PathExists(ItemPath(section, item));
}

void TqelXMLDataStorageAccess::DeleteKey(const std::string& section, const std::string& item) {
    // The item's element is erased as a section of its own; the trailing slash gives the same path
    // form that WriteString uses for items.
    EraseSection(ItemPath(section, item) + "/");
}

std::string TqelXMLDataStorageAccess::ReadString(const std::string& section,
                                                 const std::string& item) {
    EnsureLoaded();
    return m_document->ReadValue(ItemPath(section, item));
}

void TqelXMLDataStorageAccess::WriteString(const std::string& section, const std::string& item,
                                           const std::string& value, bool asCData) {
    EnsureLoaded();
    // Items are written under the path with a trailing slash, the same form DeleteKey passes to
    // EraseSection.
    const std::string path = ItemPath(section, item) + "/";
    if (!asCData) {
        m_document->WriteValue(path, value);
        return;
    }
    // The section is made before the old element goes, so that a value the
    // file cannot hold is refused with the old one still in place.
    TqelDOMDocument& dom = *m_document->DOMDocument();
    TqelXMLNode* cdata = dom.CreateCDATASection(value);
    try {
        EraseSection(path);
        // The element is created anew after the erase, so it holds only the CDATA child; the
        // wrapper hands the element back when the block ends.
        TFoundNode element(*m_document, m_document->CreatePath(path));
        element->AppendChild(cdata);
    } catch (...) {
        // The CDATA node is released on both paths: after it has been appended, or when anything
        // in the block throws, in which case the error is rethrown.
        dom.ReleaseNode(cdata);
        throw;
    }
    dom.ReleaseNode(cdata);
}

std::string TqelXMLDataStorageAccess::ReadAttribute(const std::string& section,
                                                    const std::string& name) {
    EnsureLoaded();
    // The section is looked up with a trailing slash; a missing element yields an empty string
    // rather than an error.
    TFoundNode element(*m_document, m_document->FindNode(WithSlash(section)));
    return element ? element->GetAttributeValue(name) : std::string();
}

void TqelXMLDataStorageAccess::WriteAttribute(const std::string& section, const std::string& name,
                                              const std::string& value) {
    EnsureLoaded();
    TFoundNode element(*m_document, m_document->FindNode(WithSlash(section)));
    // Writing to a missing element does nothing; the element is not created for the attribute.
    if (element) element->SetAttributeValue(name, value);
}

template <typename F>
void TqelXMLDataStorageAccess::ForEachChildElement(const std::string& section, F f) {
    EnsureLoaded();
    // The section is looked up exactly as given, without the slash that the attribute calls add.
    TFoundNode element(*m_document, m_document->FindNode(section));
    if (element) ForEachChildElementOf(*element, f);
}

void TqelXMLDataStorageAccess::ReadSection(const std::string& section, TqelStrings& names) {
    // Appends the names of the direct child elements in document order, after whatever names
    // already holds.
    ForEachChildElement(section, [&](TqelXMLNode& child) { names.push_back(child.NodeName()); });
}

void TqelXMLDataStorageAccess::ReadSectionValues(const std::string& section, TqelStrings& lines) {
    ForEachChildElement(section, [&](TqelXMLNode& child) {
        // Each child gives a "name=text" line built from its name and its full text content.
        lines.push_back(SectionLine(child.NodeName(), child.TextContent()));
    });
}

void TqelXMLDataStorageAccess::ReadSectionTexts(const std::string& section, TqelStrings& texts) {
    ForEachChildElement(section, [&](TqelXMLNode& child) { texts.push_back(child.TextContent()); });
}

void TqelXMLDataStorageAccess::ReadTree(const std::string& section, TqelValuesList& tree) {
    EnsureLoaded();
    TFoundNode element(*m_document, m_document->FindNode(section));
    if (!element) return;
    // The root item takes the section element's own name.
    tree.SetName(element->NodeName());
    // The walk visits elements in document order, each before its children:
    // the open lists by level give every element its parent item.
    const int baseLevel = element->Level();
    std::vector<TqelValuesList*> open{&tree};
    element->ForEachNode(
        NodeTypeSet({ntElement}),
        [&](void*, TqelXMLNode& node) {
            const int depth = node.Level() - baseLevel;  // 0 for the section itself
            if (depth == 0) return true;
            // Resizing to the depth keeps the items of all ancestors and drops those of finished
            // branches. With the section at level 2, a child at level 3 (depth 1) leaves [tree]
            // and is added to it. Its own child at depth 2 keeps [tree, child] and is added to the
            // child. The next sibling at depth 1 cuts the list back to [tree].
            open.resize(static_cast<size_t>(depth));
            open.push_back(open.back()->Add(node.NodeName(), node.TextContent()));
            return true;
        },
        nullptr);
}

void TqelXMLDataStorageAccess::EraseSection(const std::string& section) {
    EnsureLoaded();
    TFoundNode element(*m_document, m_document->FindNode(section));
    if (!element) return;
    // A level-1 element is emptied of its children but kept itself; any other element is removed
    // from its parent.
    if (element->Level() == 1) {
        while (TqelXMLNode* child = element->GetChild(0)) element->RemoveChild(child);
        return;
    }
    TqelXMLNode* parent = element->ParentNode();
    parent->RemoveChild(&*element);
}

std::string TqelXMLDataStorageAccess::FindSectionByID(const std::string& section,
                                                      const std::string& id) {
    EnsureLoaded();
    std::string rest = section;
    // The leading slash is dropped so that the first path part can be compared with the root
    // element's name.
    if (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    const auto slash = rest.find('/');
    const std::string first = rest.substr(0, slash);
    TqelXMLNode* root = m_document->Root();
    // If the path starts with the root's name, in any case, the search runs on the rest of the
    // path; otherwise the section is used as given. With root "Config", "/Config/Users" gives
    // "Users", "Config" gives "", and "Users" stays "Users".
    const std::string path =
        !platform::SameTextNoCase(first, root->NodeName())
            ? section
            : (slash == std::string::npos ? std::string() : rest.substr(slash + 1));
    return root->FindChildNameByAttribute(path, "id", id);
}

const TqelStrings& TqelXMLDataStorageAccess::ProcessingInstructions() {
    EnsureLoaded();
    // The list is filled during loading, so it reflects the document as it was last loaded.
    return m_processingInstructions;
}

// -------------------------------------------------------------- TqelMemIniFile

// Section names compare without regard to the case of ASCII letters.
std::string TqelMemIniFile::Folded(std::string_view name) {
    // Upper-cases only the letters a to z and keeps every other byte, including non-ASCII ones, so
    // "Main" and "MAIN" fold to the same key.
    std::string out(name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

TqelMemIniFile::TqelMemIniFile(std::string fileName) : m_fileName(std::move(fileName)) {
    // The file is parsed at construction; a file that does not exist gives an empty store rather
    // than an error.
    Reload();
}

void TqelMemIniFile::Reload() {
    std::string text, error;
    // A file that exists but cannot be read throws with the platform's error text.
    if (platform::FileExists(m_fileName) && !platform::ReadWholeFile(m_fileName, text, &error))
        throw EFileError(error);
    Parse(text);
}

void TqelMemIniFile::Parse(const std::string& text) {
    // The line rules are the platform's profile-file rules; only what is kept
    // differs: no comments or blank lines, and values with their quotes, since
    // the whole file is written back from what is held here.
    const platform::IniText ini = platform::IniText::Parse(text);
    // New containers are filled and moved in only at the end, so a throw during parsing leaves the
    // sections already held unchanged.
    std::vector<TSection> sections;
    std::unordered_map<std::string, size_t> index;
    TSection* current = nullptr;
    for (const auto& line : ini.Lines()) {
        using Kind = platform::IniText::LineKind;
        if (line.kind == Kind::Section) {
            // A repeated section continues the first, so that no value of the
            // file becomes unreachable.
            const auto [it, added] = index.emplace(Folded(line.name), sections.size());
            // index maps each folded name to the section's position, and the first spelling of the
            // name is the one kept.
            if (added) sections.push_back(TSection{line.name, {}, {}});
            // current points into sections, which can reallocate when a later section is added; it
            // is set again at each header before any further use.
            current = &sections[it->second];
            continue;
        }
        // Lines before the first section header belong to no section and are dropped.
        if (!current) continue;
        const std::string trimmed = platform::TrimBlanks(line.text);
        if (line.kind == Kind::Value) {
            // The value is everything after the first "=", trimmed: "a = b=c " gives "b=c".
            const std::string value = platform::TrimBlanks(trimmed.substr(trimmed.find('=') + 1));
            current->Append({line.name, value, true});
        } else if (!trimmed.empty() && trimmed[0] != ';') {
            // Other non-empty lines that are not ";" comments are kept as keyless entries, so they
            // are written back but never found as keys.
            current->Append({std::string(), trimmed, false});
        }
    }
    m_sections = std::move(sections);
    m_index = std::move(index);
}

std::string TqelMemIniFile::Text() const {
    std::string out;
    for (const auto& s : m_sections) {
        // Sections are written in load or creation order, with CRLF line ends and a blank line
        // after each section; keyless entries are written as their bare text.
        out += "[" + s.name + "]\r\n";
        for (const auto& e : s.entries)
            out += (e.hasKey ? e.key + "=" + e.value : e.value) + "\r\n";
        out += "\r\n";
    }
    return out;
}

void TqelMemIniFile::UpdateFile() const {
    std::string error;
    // The whole text is written at once through WriteFileAtomic, and a failure throws with its
    // error text.
    if (!platform::WriteFileAtomic(m_fileName, Text(), &error)) throw EFileError(error);
}

const TqelMemIniFile::TSection* TqelMemIniFile::Find(const std::string& section) const {
    // The name is trimmed and folded before lookup, so " main " finds the section [Main].
    const auto it = m_index.find(Folded(platform::TrimBlanks(section)));
    return it == m_index.end() ? nullptr : &m_sections[it->second];
}

TqelMemIniFile::TSection* TqelMemIniFile::Find(const std::string& section) {
    // The non-const overload reuses the const lookup, and the cast is sound because this object is
    // not const.
    return const_cast<TSection*>(std::as_const(*this).Find(section));
}

void TqelMemIniFile::TSection::Append(TEntry entry) {
    // The first of equal keys is the one read; a later one stays only to be
    // written back.
    if (entry.hasKey) keys.emplace(Folded(entry.key), entries.size());
    entries.push_back(std::move(entry));
}

void TqelMemIniFile::TSection::Reindex() {
    // Positions shift after entries are erased, so the map is rebuilt; emplace keeps the first of
    // equal keys, as Append does.
    keys.clear();
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].hasKey) keys.emplace(Folded(entries[i].key), i);
}

const TqelMemIniFile::TEntry* TqelMemIniFile::TSection::FindKey(const std::string& key) const {
    const auto it = keys.find(Folded(platform::TrimBlanks(key)));
    return it == keys.end() ? nullptr : &entries[it->second];
}

TqelMemIniFile::TEntry* TqelMemIniFile::TSection::FindKey(const std::string& key) {
    return const_cast<TEntry*>(std::as_const(*this).FindKey(key));
}

bool TqelMemIniFile::SectionExists(const std::string& section) const {
    return Find(section) != nullptr;
}

bool TqelMemIniFile::ValueExists(const std::string& section, const std::string& key) const {
    const TSection* s = Find(section);
    // A missing section counts as a missing value.
    return s && s->FindKey(key) != nullptr;
}

std::string TqelMemIniFile::ReadString(const std::string& section, const std::string& key,
                                       const std::string& deflt) const {
    const TSection* s = Find(section);
    // The default is returned for a missing section or key; a key that is present with an empty
    // value returns the empty string, not the default.
    if (!s) return deflt;
    const TEntry* e = s->FindKey(key);
    return e ? e->value : deflt;
}

void TqelMemIniFile::WriteString(const std::string& section, const std::string& key,
                                 const std::string& value) {
    // What is written must read back as the same section and key: a line
    // break, a "]" in a section name, or a key with "=" or starting like a
    // comment or a section would turn into something else on the next load.
    const std::string name = platform::TrimBlanks(platform::IniText::SingleLine(section));
    const std::string k = platform::TrimBlanks(platform::IniText::SingleLine(key));
    if (name.find(']') != std::string::npos)
        throw EqelDataStorageError(
            FormatText("Section name not valid in an ini file (%s)", section.c_str()));
    if (k.find('=') != std::string::npos || (!k.empty() && (k[0] == ';' || k[0] == '[')))
        throw EqelDataStorageError(
            FormatText("Key name not valid in an ini file (%s)", key.c_str()));
    const std::string v = platform::IniText::SingleLine(value);
    // Find is given the cleaned name, so a write lands in the same section that a later read of
    // that name finds.
    TSection* s = Find(name);
    if (!s) {
        // A new section is indexed at its future position just before it is appended, and it keeps
        // the cleaned name as written.
        m_index.emplace(Folded(name), m_sections.size());
        m_sections.push_back({name, {}, {}});
        s = &m_sections.back();
    }
    // An existing key keeps its place and its spelling, and only its value changes; of several
    // equal keys, only the first is changed.
    if (TEntry* e = s->FindKey(k))
        e->value = v;
    else
        s->Append({k, v, true});
}

void TqelMemIniFile::DeleteKey(const std::string& section, const std::string& key) {
    TSection* s = Find(section);
    if (!s) return;
    // Every entry with this key, in any case, is removed, duplicates included; the key index is
    // rebuilt only when something was removed.
    const std::string name = platform::TrimBlanks(key);
    if (std::erase_if(s->entries, [&](const TEntry& e) {
            return e.hasKey && platform::SameTextNoCase(e.key, name);
        }) > 0)
        s->Reindex();
}

void TqelMemIniFile::EraseSection(const std::string& section) {
    const std::string name = platform::TrimBlanks(section);
    // Every section with this name, in any case, is removed. Later positions shift, so the whole
    // index is rebuilt; nothing is done if no section matched.
    if (std::erase_if(m_sections, [&](const TSection& s) {
            return platform::SameTextNoCase(s.name, name);
        }) == 0)
        return;
    m_index.clear();
    for (size_t i = 0; i < m_sections.size(); ++i) m_index.emplace(Folded(m_sections[i].name), i);
}

TqelStrings TqelMemIniFile::Sections() const {
    TqelStrings out;
    for (const auto& s : m_sections) out.push_back(s.name);
    return out;
}

// Keys come back in file order, duplicates included; keyless lines are left out.
TqelStrings TqelMemIniFile::Keys(const std::string& section) const {
    TqelStrings out;
    if (const TSection* s = Find(section))
        for (const auto& e : s->entries)
            if (e.hasKey) out.push_back(e.key);
    return out;
}

TqelStrings TqelMemIniFile::SectionValues(const std::string& section) const {
    TqelStrings out;
    if (const TSection* s = Find(section))
        for (const auto& e : s->entries)
            if (e.hasKey) out.push_back(SectionLine(e.key, e.value));
    return out;
}

// ---------------------------------------------------- TqelINIDataStorageAccess

TqelINIDataStorageAccess::TqelINIDataStorageAccess(const std::string& storageName)
    : m_iniFile(std::make_unique<TqelMemIniFile>(storageName)) {}

void TqelINIDataStorageAccess::UpdateFile() {
    m_iniFile->UpdateFile();
}

void TqelINIDataStorageAccess::Reload() {
    m_iniFile->Reload();
}

bool TqelINIDataStorageAccess::SectionExists(const std::string& section) {
    return m_iniFile->SectionExists(section);
}

bool TqelINIDataStorageAccess::ValueExists(const std::string& section, const std::string& item) {
    return m_iniFile->ValueExists(section, item);
}

void TqelINIDataStorageAccess::DeleteKey(const std::string& section, const std::string& item) {
    m_iniFile->DeleteKey(section, item);
}

std::string TqelINIDataStorageAccess::ReadString(const std::string& section,
                                                 const std::string& item) {
    // An absent section or key reads as an empty string.
    return m_iniFile->ReadString(section, item, "");
}

void TqelINIDataStorageAccess::WriteString(const std::string& section, const std::string& item,
                                           const std::string& value, bool) {
    m_iniFile->WriteString(section, item, value);
}

std::string TqelINIDataStorageAccess::ReadAttribute(const std::string& section,
                                                    const std::string& name) {
    // An INI file has no attributes, so an attribute is stored as a key of the section.
    return ReadString(section, name);
}

void TqelINIDataStorageAccess::WriteAttribute(const std::string& section, const std::string& name,
                                              const std::string& value) {
    WriteString(section, name, value, false);
}

void TqelINIDataStorageAccess::ReadSection(const std::string& section, TqelStrings& names) {
    // An empty section asks for the names of all sections instead of the keys of one.
    names = section.empty() ? m_iniFile->Sections() : m_iniFile->Keys(section);
}

void TqelINIDataStorageAccess::ReadSectionValues(const std::string& section, TqelStrings& lines) {
    // An empty section gives an empty list.
    lines = section.empty() ? TqelStrings() : m_iniFile->SectionValues(section);
}

void TqelINIDataStorageAccess::ReadTree(const std::string& section, TqelValuesList& tree) {
    std::vector<std::string> chain;
    size_t items = 0;
    // chain holds the sections on the current path, and items counts every key read across the
    // whole tree, checked against kMaxTreeItems.
    ReadTreeBelow(section, tree, chain, items);
}

void TqelINIDataStorageAccess::ReadTreeBelow(const std::string& section, TqelValuesList& tree,
                                             std::vector<std::string>& chain, size_t& items) {
    tree.SetName(section);
    // Each key's value is taken as the name of a further section, and a section already on the
    // path stops the descent. For example, [A] x=B with [B] y=A gives A, then x named B, then y
    // named A with no children. A value that names no section yields a leaf.
    const bool onTheWay = std::any_of(chain.begin(), chain.end(), [&](const std::string& s) {
        return platform::SameTextNoCase(platform::TrimBlanks(s), platform::TrimBlanks(section));
    });
    if (onTheWay) return;
    // chain is pushed here and popped after the keys, so it holds only the path from the top; a
    // section reached by two paths is read under each of them.
    chain.push_back(section);
    for (const auto& key : m_iniFile->Keys(section)) {
        // The limit stops trees that fan out without any cycle, such as sections whose keys all
        // point at the same next section, where each level doubles the count.
        if (++items > kMaxTreeItems)
            throw EqelDataStorageError(FormatText("The tree of section %s is too large to be read",
                                                  chain.front().c_str()));
        const std::string value = m_iniFile->ReadString(section, key, "");
        ReadTreeBelow(value, *tree.Add(key, value), chain, items);
    }
    chain.pop_back();
}

void TqelINIDataStorageAccess::EraseSection(const std::string& section) {
    m_iniFile->EraseSection(section);
}

std::string TqelINIDataStorageAccess::FindSectionByID(const std::string&, const std::string& id) {
    // The section argument is not used. Sections are searched in order, and the first whose ID key
    // holds exactly this id, case included, is returned; if none matches, the result is an empty
    // string.
    for (const auto& name : m_iniFile->Sections())
        if (m_iniFile->ValueExists(name, "ID") && m_iniFile->ReadString(name, "ID", "") == id)
            return name;
    return {};
}

const TqelStrings& TqelINIDataStorageAccess::ProcessingInstructions() {
    // The list is built from the section ProcessingInstructions on the first call and kept after
    // that; each line becomes "name=<value>", the form the XML backend uses.
    if (!m_listBuilt) {
        m_processingInstructions.clear();
        for (const auto& line : m_iniFile->SectionValues("ProcessingInstructions")) {
            // Each line comes from SectionLine and so contains an "=", which splits the name from
            // the value.
            const auto eq = line.find('=');
            m_processingInstructions.push_back(
                FormatText("%s=<%s>", line.substr(0, eq).c_str(), line.substr(eq + 1).c_str()));
        }
        m_listBuilt = true;
    }
    return m_processingInstructions;
}

// ------------------------------------------------------------- TqelDataStorage

TqelDataStorage::TqelDataStorage() = default;
TqelDataStorage::~TqelDataStorage() = default;

void TqelDataStorage::SetStorageName(const std::string& name) {
    // Names that differ only in case count as the same, so the existing access object is kept.
    if (platform::SameTextNoCase(name, m_storageName)) return;
    m_storageName = name;
    // Dropping the access object makes the next call build one for the new name.
    m_access.reset();
}

void TqelDataStorage::SetStorageType(uint8_t type) {
    if (type == m_storageType) return;
    m_storageType = type;
    m_access.reset();
}

// Builds the access object on first use and after a name or type change. It checks, in this order,
// the type, that a name is set, that the name is not a folder, the file's size, and that the file
// exists.
TqelDataStorageAccess& TqelDataStorage::Access() {
    if (m_access) return *m_access;
    if (m_storageType != stINI && m_storageType != stXML)
        throw EqelDataStorageError(
            "Storage type not implemented.  Cannot create storage access object.");
    if (m_storageName.empty())
        throw EqelDataStorageError("Storage name undefined.  Cannot create storage access.");
    if (platform::DirectoryExists(m_storageName))
        throw EqelDataStorageError(
            FormatText("Storage name invalid (%s is a folder).  Cannot load storage data.",
                       m_storageName.c_str()));
    // If stat cannot read the file, the size check is skipped and the existence check that follows
    // fails instead; kMaxStorageSize >> 20 gives the limit in MiB for the message.
    if (struct stat st{}; ::stat(m_storageName.c_str(), &st) == 0 && st.st_size > kMaxStorageSize)
        throw EqelDataStorageError(
            FormatText("Storage file %s is larger than %d MiB.  Cannot load storage data.",
                       m_storageName.c_str(), static_cast<int>(kMaxStorageSize >> 20)));
    if (!platform::FileExists(m_storageName))
        throw EqelDataStorageError(FormatText(
            "Storage name invalid (%s).  Cannot load storage data.", m_storageName.c_str()));
    if (m_storageType == stINI)
        m_access = std::make_unique<TqelINIDataStorageAccess>(m_storageName);
    else
        m_access = std::make_unique<TqelXMLDataStorageAccess>(m_storageName);
    return *m_access;
}

void TqelDataStorage::UpdateFile() {
    // UpdateFile and Reload also go through Access, so they throw the same errors as the readers
    // when the name or type is unusable.
    Access().UpdateFile();
}

void TqelDataStorage::Reload() {
    Access().Reload();
}

void TqelDataStorage::EraseSection(const std::string& section) {
    // Every public call checks its arguments before Access, so an empty section or item fails even
    // when no storage is set up.
    CheckSection(section, "EraseSection");
    Access().EraseSection(section);
}

bool TqelDataStorage::ValueExists(const std::string& section, const std::string& item) {
    CheckSection(section, "ValueExists");
    CheckItem(item, "ValueExists");
    return Access().ValueExists(section, item);
}

void TqelDataStorage::DeleteKey(const std::string& section, const std::string& item) {
    CheckSection(section, "DeleteKey");
    CheckItem(item, "DeleteKey");
    Access().DeleteKey(section, item);
}

std::string TqelDataStorage::ReadAttribute(const std::string& section, const std::string& name) {
    CheckSection(section, "ReadAttribute");
    CheckItem(name, "ReadAttribute");
    return Access().ReadAttribute(section, name);
}

std::string TqelDataStorage::ReadData(const std::string& section, const std::string& item) {
    CheckSection(section, "ReadData");
    CheckItem(item, "ReadData");
    return Access().ReadString(section, item);
}

std::string TqelDataStorage::ReadString(const std::string& section, const std::string& item) {
    // ReadString and WriteString are aliases of ReadData and WriteData, and WriteString never
    // writes CDATA.
    return ReadData(section, item);
}

void TqelDataStorage::WriteData(const std::string& section, const std::string& item,
                                const std::string& value, bool asCData) {
    CheckSection(section, "WriteData");
    CheckItem(item, "WriteData");
    Access().WriteString(section, item, value, asCData);
}

void TqelDataStorage::WriteString(const std::string& section, const std::string& item,
                                  const std::string& value) {
    WriteData(section, item, value, false);
}

void TqelDataStorage::WriteCData(const std::string& section, const std::string& item,
                                 const std::string& value) {
    // Passing true asks the XML backend to store the value as a CDATA section; the INI backend
    // ignores the flag and writes a plain line.
    WriteData(section, item, value, true);
}
