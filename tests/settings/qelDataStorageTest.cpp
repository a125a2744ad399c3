/*
 * Tests TqelDataStorage and its access object against real files in a temporary folder: argument
 * checks, open errors, the XML and INI mappings of sections and items, and what happens when the
 * file layer fails. StorageTest writes a file, sets the type and then the name on the one shared
 * m_storage, and hands it back. FileText then reads the file back for byte-for-byte comparison.
 * Tests that install a file fault handler rely on TearDown clearing it, so later tests get a
 * working file layer. Each parameterised suite runs one test body over a table of cases.
 */
#include "qelDataStorage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "SettingsTestSupport.h"
#include "TestSupport.h"

#include <cerrno>
#include <functional>
#include <string>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "qelXMLDoc.h"

namespace {

// Every save writes this declaration followed by a bare newline, so expected saved text starts
// with it even when the loaded file used CRLF as kTemplate does.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// An empty root with CRLF line ends. It is the default for OpenXML, and it is the exact text that
// a skipped or failed write must leave in the file.
const std::string kTemplate =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<QELSettings>\r\n</QELSettings>\r\n";

class StorageTest : public ::testing::Test {
protected:
    // Clearing the handler here stops a failure installed by one test from reaching later tests,
    // even when an expectation fails part way through.
    void TearDown() override { platform::SetFileFaultHandler({}); }

    // Writes the text into the temporary folder and points m_storage at it, setting the type
    // before the name. The same storage object serves every call in a test, so a later Open or
    // SetStorageName moves it to another file.
    TqelDataStorage& Open(const std::string& name, const std::string& text, uint8_t type) {
        m_fileName = m_temp.Write(name, text);
        m_storage.SetStorageType(type);
        m_storage.SetStorageName(m_fileName);
        return m_storage;
    }
    TqelDataStorage& OpenXML(const std::string& text = kTemplate) {
        return Open("settings.xml", text, TqelDataStorage::stXML);
    }
    TqelDataStorage& OpenINI(const std::string& text) {
        return Open("settings.ini", text, TqelDataStorage::stINI);
    }
    // m_fileName holds the full path returned by Write, so only its file name part is passed back
    // to m_temp.
    std::string FileText() const { return m_temp.Read(platform::ExtractFileName(m_fileName)); }

    platform::testing::TempFolder m_temp;
    TqelDataStorage m_storage;
    std::string m_fileName;
};

// ------------------------------------------------------------ the checks

struct CheckCase {
    const char* name;
    // action calls one storage method with an empty section, an empty item, or both; message is
    // the exact text expected from the thrown Exception.
    std::function<void(TqelDataStorage&)> action;
    const char* message;
};

class StorageCheckTest : public StorageTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(StorageCheckTest, ChecksArgumentsBeforeOpeningAnything) {
    // The storage points at a file that does not exist: an argument error
    // must come before the storage error.
    m_storage.SetStorageName(m_temp.Path() + "missing.xml");
    ExpectMessage<Exception>([&] { GetParam().action(m_storage); }, GetParam().message);
}

// The table shows that ReadString and WriteString report the messages of ReadData and WriteData,
// and that the section is checked before the item when both are empty, as in the WriteCData case.
INSTANTIATE_TEST_SUITE_P(
    Arguments, StorageCheckTest,
    ::testing::Values(
        CheckCase{"ReadDataBoth", [](TqelDataStorage& s) { s.ReadData("", ""); },
                  "Data path location not specified on ReadData"},
        CheckCase{"ReadDataItem", [](TqelDataStorage& s) { s.ReadData("S", ""); },
                  "Data item not specified on ReadData"},
        CheckCase{"ReadStringItem", [](TqelDataStorage& s) { s.ReadString("S", ""); },
                  "Data item not specified on ReadData"},
        CheckCase{"EraseSection", [](TqelDataStorage& s) { s.EraseSection(""); },
                  "Data path location not specified on EraseSection"},
        CheckCase{"ValueExists", [](TqelDataStorage& s) { s.ValueExists("S", ""); },
                  "Data item not specified on ValueExists"},
        CheckCase{"DeleteKey", [](TqelDataStorage& s) { s.DeleteKey("", "I"); },
                  "Data path location not specified on DeleteKey"},
        CheckCase{"ReadAttribute", [](TqelDataStorage& s) { s.ReadAttribute("S", ""); },
                  "Data item not specified on ReadAttribute"},
        CheckCase{"WriteData", [](TqelDataStorage& s) { s.WriteData("", "I", "v", false); },
                  "Data path location not specified on WriteData"},
        CheckCase{"WriteString", [](TqelDataStorage& s) { s.WriteString("S", "", "v"); },
                  "Data item not specified on WriteData"},
        CheckCase{"WriteCData", [](TqelDataStorage& s) { s.WriteCData("", "", "v"); },
                  "Data path location not specified on WriteData"}),
    [](const auto& row) { return std::string(row.param.name); });

// type is a raw number: the case names pair 2 with XML and 1 with INI, and 0 and 3 are types the
// storage refuses.
struct OpenCase {
    const char* name;
    uint8_t type;
    // Whether SetStorageName is called at all before the read.
    bool named;
    // What sits at the path before the read: nothing, a valid template, a folder of that name, or
    // a template grown one byte past the size limit.
    enum { kAbsent, kFile, kFolder, kOversize } file;
    const char* message;  // "%s" stands for the file name
};

class StorageOpenTest : public StorageTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(StorageOpenTest, ReportsInOrderAndTriesAgainNextTime) {
    const OpenCase& c = GetParam();
    const std::string name = m_temp.Path() + "s.xml";
    if (c.file == OpenCase::kFile) m_temp.Write("s.xml", kTemplate);
    if (c.file == OpenCase::kFolder) std::filesystem::create_directory(name);
    if (c.file == OpenCase::kOversize) {
        m_temp.Write("s.xml", kTemplate);
        // Growing the file to kMaxStorageSize + 1 puts it exactly one byte over the limit, so the
        // size check rejects it before any parsing; the added bytes are zeros.
        std::filesystem::resize_file(name, TqelDataStorage::kMaxStorageSize + 1);
    }
    // In TypeBeforeName no name is ever set, yet the type error still comes first, so the type is
    // checked before the name.
    m_storage.SetStorageType(c.type);
    if (c.named) m_storage.SetStorageName(name);
    // FormatText puts the path in place of %s, so each message carries the full name exactly as it
    // was given.
    ExpectMessage<Exception>([&] { m_storage.ReadData("QELSettings/Backup", "Capacity"); },
                             FormatText(c.message, name.c_str()));

    // Nothing was kept: once the cause is gone the next call opens the file.
    std::filesystem::remove_all(name);
    m_temp.Write("s.xml", kTemplate);
    m_storage.SetStorageType(TqelDataStorage::stXML);
    m_storage.SetStorageName(name);
    // An empty result means the item is simply absent from the template. Reaching this line
    // without a throw shows the failed open left no stored error behind.
    EXPECT_EQ(m_storage.ReadData("QELSettings/Backup", "Capacity"), "");
}

// Order of checks shown by the table: the type first (0 fails even when a file exists, 3 fails
// even with no name), then a missing name, then a missing path, a folder or an oversize file. Each
// error reads the same for XML and INI.
INSTANTIATE_TEST_SUITE_P(
    Access, StorageOpenTest,
    ::testing::Values(
        OpenCase{"TypeZero", 0, true, OpenCase::kFile,
                 "Storage type not implemented.  Cannot create storage access object."},
        OpenCase{"TypeBeforeName", 3, false, OpenCase::kAbsent,
                 "Storage type not implemented.  Cannot create storage access object."},
        OpenCase{"NoName", 2, false, OpenCase::kAbsent,
                 "Storage name undefined.  Cannot create storage access."},
        OpenCase{"MissingXml", 2, true, OpenCase::kAbsent,
                 "Storage name invalid (%s).  Cannot load storage data."},
        OpenCase{"MissingIni", 1, true, OpenCase::kAbsent,
                 "Storage name invalid (%s).  Cannot load storage data."},
        OpenCase{"FolderXml", 2, true, OpenCase::kFolder,
                 "Storage name invalid (%s is a folder).  Cannot load storage data."},
        OpenCase{"FolderIni", 1, true, OpenCase::kFolder,
                 "Storage name invalid (%s is a folder).  Cannot load storage data."},
        OpenCase{"OversizeXml", 2, true, OpenCase::kOversize,
                 "Storage file %s is larger than 64 MiB.  Cannot load storage data."},
        OpenCase{"OversizeIni", 1, true, OpenCase::kOversize,
                 "Storage file %s is larger than 64 MiB.  Cannot load storage data."}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(StorageTest, ANameDifferingOnlyInCaseKeepsUnwrittenChanges) {
    OpenXML().WriteString("QELSettings/Backup", "Capacity", "30");
    std::string upper = m_fileName;
    // The last 12 characters are the "settings.xml" written by OpenXML; replacing them gives the
    // same path in capitals.
    upper.replace(upper.size() - 12, 12, "SETTINGS.XML");
    m_storage.SetStorageName(upper);
    // StorageName keeps the first spelling, and the read below still sees the unsaved "30", so the
    // name change kept the open access and its pending change.
    EXPECT_EQ(m_storage.StorageName(), m_fileName);
    EXPECT_EQ(m_storage.ReadString("QELSettings/Backup", "Capacity"), "30");

    // Any other name, or another type, drops the access without writing.
    const std::string other = m_temp.Write("other.xml", kTemplate);
    // Moving to other.xml and back gives a fresh access on the first file. The write was never
    // saved, so the value reads empty and the file still equals kTemplate.
    m_storage.SetStorageName(other);
    m_storage.SetStorageName(m_fileName);
    EXPECT_EQ(m_storage.ReadString("QELSettings/Backup", "Capacity"), "");
    EXPECT_EQ(FileText(), kTemplate);
}

// ------------------------------------------------------------ XML mapping

TEST_F(StorageTest, XmlSectionsAreElementPathsBelowTheRoot) {
    OpenXML().WriteString("QELSettings/Backup", "Capacity", "30");
    // The lowercase root and the trailing slash still address the same Backup element, so Enabled
    // lands next to Capacity instead of in a second tree.
    m_storage.WriteString("qelsettings/Backup/", "Enabled", "1");
    // The save rewrites the file with the declaration and tab indentation; kTemplate's CRLF line
    // ends do not survive.
    m_storage.UpdateFile();
    EXPECT_EQ(FileText(), kDeclaration +
                              "<QELSettings>\n\t<Backup>\n\t\t<Capacity>30</Capacity>\n\t\t"
                              "<Enabled>1</Enabled>\n\t</Backup>\n</QELSettings>\n");

    // This storage gets only a name and no type, yet it reads the saved XML, so the default type
    // reads this file.
    TqelDataStorage fresh;
    fresh.SetStorageName(m_fileName);
    EXPECT_EQ(fresh.ReadString("QELSettings/Backup", "Capacity"), "30");
    // A section may leave out the root. "QELSettings/QELSettings" is not read as the root twice,
    // and names below the root match case-sensitively, so "backup" is not found.
    EXPECT_TRUE(fresh.ValueExists("Backup", "Enabled"));
    EXPECT_FALSE(fresh.ValueExists("QELSettings/QELSettings", "Backup"));
    EXPECT_FALSE(fresh.Access().SectionExists("QELSettings/backup"));
}

TEST_F(StorageTest, XmlDeleteKeyTakesTheIndentationAlong) {
    OpenXML(
        "<QELSettings>\n\t<Backup>\n\t\t<Capacity>30</Capacity>\n\t\t<Enabled>1</Enabled>\n"
        "\t</Backup>\n</QELSettings>\n");
    // The element goes together with the whitespace before it, so no blank line is left behind;
    // deleting the missing item on the next line is ignored without an error.
    m_storage.DeleteKey("QELSettings/Backup", "Capacity");
    m_storage.DeleteKey("QELSettings/Backup", "Missing");
    m_storage.UpdateFile();
    EXPECT_EQ(FileText(), kDeclaration +
                              "<QELSettings>\n\t<Backup>\n\t\t<Enabled>1</Enabled>\n\t</Backup>\n"
                              "</QELSettings>\n");
}

TEST_F(StorageTest, XmlAttributesBelongToTheSectionElement) {
    OpenXML("<QELSettings><Backup Capacity=\"40\"/></QELSettings>");
    // Attributes are read from and written to the section element itself, so ReadString with the
    // same name looks for a child element and finds nothing.
    EXPECT_EQ(m_storage.ReadAttribute("QELSettings/Backup", "Capacity"), "40");
    EXPECT_EQ(m_storage.ReadString("QELSettings/Backup", "Capacity"), "");
    m_storage.Access().WriteAttribute("QELSettings/Backup", "Capacity", "41");
    // Writing an attribute on a section that does not exist neither creates that section nor
    // throws.
    m_storage.Access().WriteAttribute("QELSettings/Missing", "Capacity", "41");
    EXPECT_EQ(m_storage.ReadAttribute("QELSettings/Missing", "Capacity"), "");
    m_storage.UpdateFile();
    EXPECT_EQ(FileText(), kDeclaration + "<QELSettings><Backup Capacity=\"41\"/></QELSettings>\n");
}

TEST_F(StorageTest, XmlCDataReplacesTheElement) {
    OpenXML("<QELSettings>\n\t<Mail>\n\t\t<Body>old</Body>\n\t</Mail>\n</QELSettings>");
    // The value contains "]]>", so it is saved as two CDATA sections split between "]]" and ">";
    // reading them back joins them into the original string.
    m_storage.WriteCData("QELSettings/Mail", "Body", "<b>x</b> ]]> y");
    m_storage.UpdateFile();
    EXPECT_EQ(FileText(),
              kDeclaration +
                  "<QELSettings>\n\t<Mail>\n\t\t<Body><![CDATA[<b>x</b> ]]]]><![CDATA[> "
                  "y]]></Body>\n\t</Mail>\n</QELSettings>\n");
    m_storage.Reload();
    EXPECT_EQ(m_storage.ReadString("QELSettings/Mail", "Body"), "<b>x</b> ]]> y");

    // A value the file cannot hold is refused with the old element in place.
    EXPECT_THROW(m_storage.WriteCData("QELSettings/Mail", "Body", "\x02"), EDOMException);
    EXPECT_EQ(m_storage.ReadString("QELSettings/Mail", "Body"), "<b>x</b> ]]> y");
}

TEST_F(StorageTest, XmlSectionListsAndTree) {
    OpenXML(
        "<QELSettings><Email><To> a@b </To><Cc/><!--x--><Nested><Deep>1</Deep><Deeper><Deepest>2"
        "</Deepest></Deeper></Nested></Email></QELSettings>");
    TqelDataStorageAccess& access = m_storage.Access();
    TqelStrings names{"kept"};
    // ReadSection adds the names of child elements after what the list already holds ("kept") and
    // skips the comment.
    access.ReadSection("QELSettings/Email", names);
    EXPECT_EQ(names, (TqelStrings{"kept", "To", "Cc", "Nested"}));
    TqelStrings lines;
    // Each line is name=text with the text untrimmed, and an element with children gets the text
    // of all its descendants joined together ("12").
    access.ReadSectionValues("Email", lines);
    EXPECT_EQ(lines, (TqelStrings{"To= a@b ", "Cc=", "Nested=12"}));
    TqelStrings texts;
    access.ReadSectionTexts("Email", texts);
    EXPECT_EQ(texts, (TqelStrings{" a@b ", "", "12"}));
    TqelStrings none;
    access.ReadSection("", none);
    EXPECT_TRUE(none.empty());

    TqelValuesList tree;
    // The tree is named after the section's last element and has one item per child element,
    // nested the same way; leaves carry their text as Value.
    access.ReadTree("QELSettings/Email", tree);
    EXPECT_EQ(tree.Name(), "Email");
    ASSERT_EQ(tree.Items().size(), 3u);
    const TqelValuesList& nested = *tree.Items()[2];
    EXPECT_EQ(nested.Name(), "Nested");
    ASSERT_EQ(nested.Items().size(), 2u);
    EXPECT_EQ(nested.Items()[0]->Name(), "Deep");
    EXPECT_EQ(nested.Items()[1]->Items()[0]->Name(), "Deepest");
    EXPECT_EQ(nested.Items()[1]->Items()[0]->Value(), "2");
    TqelValuesList absent;
    access.ReadTree("Nothing", absent);
    // For a missing section the tree keeps an empty name.
    EXPECT_EQ(absent.Name(), "");
}

TEST_F(StorageTest, XmlFindSectionByID) {
    OpenXML(
        "<QELSettings><Shops><North id=\"7\"/><South id=\"AB\"/></Shops><Top id=\"ab\"/>"
        "</QELSettings>");
    TqelDataStorageAccess& access = m_storage.Access();
    // The search looks only at direct children of the given section, compares the id attribute
    // ignoring case, accepts a number, and returns "" when nothing matches.
    EXPECT_EQ(access.FindSectionByID("QELSettings/Shops", "ab"), "South");
    EXPECT_EQ(access.FindSectionByID("/qelsettings/Shops", 7), "North");
    EXPECT_EQ(access.FindSectionByID("Shops", "7"), "North");
    // Shops has no id, so among the root's own children "AB" matches Top rather than South, which
    // sits one level deeper.
    EXPECT_EQ(access.FindSectionByID("QELSettings", "AB"), "Top");
    EXPECT_EQ(access.FindSectionByID("QELSettings/Shops", "8"), "");
}

TEST_F(StorageTest, XmlProcessingInstructionsAreRebuiltOnEveryLoad) {
    OpenXML("<?app version=1?><QELSettings><?inner x?></QELSettings>");
    // Only instructions outside the root are listed, each as target=<data>; the instruction inside
    // the root is left out.
    EXPECT_EQ(m_storage.Access().ProcessingInstructions(), (TqelStrings{"app=<version=1>"}));
    m_temp.Write("settings.xml", "<?app version=2?><?other?><QELSettings/>");
    // Reload builds the list again from the new file instead of adding to the old one; an
    // instruction with no data gives "<>".
    m_storage.Reload();
    EXPECT_EQ(m_storage.Access().ProcessingInstructions(),
              (TqelStrings{"app=<version=2>", "other=<>"}));
}

TEST_F(StorageTest, XmlErasingTheRootSectionKeepsAReadableFile) {
    OpenXML("<QELSettings a=\"1\">\n\t<Backup/>\n\t<Email/>\n</QELSettings>");
    // Erasing the root section removes its children but keeps the element and its attribute, so
    // the saved file still parses and new sections can be written after Reload.
    m_storage.EraseSection("QELSettings");
    m_storage.UpdateFile();
    EXPECT_EQ(FileText(), kDeclaration + "<QELSettings a=\"1\"/>\n");
    m_storage.Reload();
    m_storage.WriteString("QELSettings/Backup", "Capacity", "1");
    EXPECT_EQ(m_storage.ReadString("Backup", "Capacity"), "1");
}

TEST_F(StorageTest, XmlUpdateFileWritesOnlyALoadedDocument) {
    OpenXML("<QELSettings/>");
    const std::string original = FileText();
    // Nothing in this test has read or written through the storage, so no document is loaded yet.
    m_storage.UpdateFile();  // never loaded: nothing to write
    EXPECT_EQ(FileText(), original);
    m_temp.Write("settings.xml", "not xml any more");
    // Because nothing was loaded, UpdateFile neither parses nor overwrites the changed file.
    m_storage.UpdateFile();
    EXPECT_EQ(FileText(), "not xml any more");
}

// ------------------------------------------------------------ INI mapping

TEST_F(StorageTest, IniFileIsHeldWholeAndRewrittenInSectionOrder) {
    // This file covers: lines before any section are dropped; comments and blank lines are
    // dropped; keys and values are trimmed; a line without "=" stays in its section; a repeated
    // header such as [general] joins the first section of that name.
    OpenINI(
        "orphan=before any section\r\n"
        "; comment\r\n"
        "[General]\r\n"
        "  BuildDate =  20080115  \r\n"
        "; another comment\r\n"
        "\r\n"
        "Description=\"Quoted\" text\r\n"
        "a line without equals\r\n"
        "[QELSettings/Backup]\n"
        "Capacity=30\n"
        "[general]\n"
        "Extra=1\n");
    // Section and key names match ignoring case.
    EXPECT_EQ(m_storage.ReadString("GENERAL", "builddate"), "20080115");
    EXPECT_EQ(m_storage.ReadString("General", "Description"), "\"Quoted\" text");
    EXPECT_EQ(m_storage.ReadString("General", "Extra"), "1");
    EXPECT_EQ(m_storage.ReadString("qelsettings/backup", "CAPACITY"), "30");
    EXPECT_EQ(m_storage.ReadString("General", "orphan"), "");

    // Writing an empty string keeps the key with an empty value; it does not delete the key.
    m_storage.WriteString("General", "BuildDate", "");
    m_storage.WriteString("New", "Key", "v");
    m_storage.UpdateFile();
    // The rewrite uses CRLF, puts a blank line after each section, keeps sections in first-seen
    // order with the new one last, and keeps each key's original spelling.
    EXPECT_EQ(FileText(),
              "[General]\r\n"
              "BuildDate=\r\n"
              "Description=\"Quoted\" text\r\n"
              "a line without equals\r\n"
              "Extra=1\r\n"
              "\r\n"
              "[QELSettings/Backup]\r\n"
              "Capacity=30\r\n"
              "\r\n"
              "[New]\r\n"
              "Key=v\r\n"
              "\r\n");
}

TEST_F(StorageTest, IniItemsAndAttributesAreBothKeys) {
    OpenINI("[S]\r\nA=1\r\n");
    // INI has no attributes, so ReadAttribute reads the key, and WriteCData below stores the text
    // plainly with no CDATA wrapping.
    EXPECT_EQ(m_storage.ReadAttribute("S", "a"), "1");
    m_storage.WriteCData("S", "B", "<x>");
    EXPECT_EQ(m_storage.ReadString("S", "B"), "<x>");
    EXPECT_TRUE(m_storage.ValueExists("s", "b"));
    m_storage.DeleteKey("S", "A");
    EXPECT_FALSE(m_storage.ValueExists("S", "A"));
    m_storage.EraseSection("s");
    EXPECT_FALSE(m_storage.Access().SectionExists("S"));
}

TEST_F(StorageTest, IniKeysFoundInAnyCaseFirstWinsThroughDeletesAndWrites) {
    // A key read is the first of its name in the section (a repeated section
    // continues the first); deleting removes every line of that name, and a
    // key written again goes to the end. The file keeps its order throughout.
    OpenINI(
        "[S]\r\nKey=first\r\nOther=o\r\nKEY=second\r\n"
        "[T]\r\nKey=t\r\n[s]\r\nkey=third\r\nLate=l\r\n");
    EXPECT_EQ(m_storage.ReadString("s", "kEY"), "first");
    EXPECT_EQ(m_storage.ReadString("S", "late"), "l");
    m_storage.WriteString("S", "key", "changed");
    EXPECT_EQ(m_storage.ReadString("S", "Key"), "changed");

    // This removes all three Key lines, including the one from the repeated [s] section; Other,
    // Late and the Key in [T] remain.
    m_storage.DeleteKey("S", "KEY");
    EXPECT_FALSE(m_storage.ValueExists("S", "Key"));
    EXPECT_EQ(m_storage.ReadString("S", "Other"), "o");
    EXPECT_EQ(m_storage.ReadString("S", "Late"), "l");
    EXPECT_EQ(m_storage.ReadString("T", "Key"), "t");

    m_storage.WriteString("S", "Key", "again");
    m_storage.WriteString("S", "Late", "later");
    EXPECT_EQ(m_storage.ReadString("s", "KEY"), "again");
    m_storage.UpdateFile();
    // The repeated [s] section has been folded into [S], and Key, written after its delete, now
    // comes after Late.
    EXPECT_EQ(FileText(),
              "[S]\r\nOther=o\r\nLate=later\r\nKey=again\r\n\r\n"
              "[T]\r\nKey=t\r\n\r\n");
}

TEST_F(StorageTest, IniSectionLists) {
    OpenINI("[One]\r\nb=2\r\na=1\r\n[Two]\r\nc=3\r\n");
    TqelDataStorageAccess& access = m_storage.Access();
    TqelStrings list{"old"};
    // An empty section lists section names. INI lists are replaced, so "old" is gone, whereas the
    // XML ReadSection kept "kept".
    access.ReadSection("", list);
    EXPECT_EQ(list, (TqelStrings{"One", "Two"}));
    access.ReadSection("one", list);
    EXPECT_EQ(list, (TqelStrings{"b", "a"}));
    access.ReadSectionValues("One", list);
    EXPECT_EQ(list, (TqelStrings{"b=2", "a=1"}));
    access.ReadSectionValues("", list);
    EXPECT_TRUE(list.empty());
    // INI has no element texts, so ReadSectionTexts throws.
    EXPECT_THROW(access.ReadSectionTexts("One", list), EqelDataStorageError);
}

TEST_F(StorageTest, IniNamesThatWouldReadBackAsSomethingElseAreRefused) {
    OpenINI("[S]\r\nA=1\r\n");
    // Names like these would read back as something else: a key with "=" or starting with ";" or
    // "[", or a section containing "]". Writing them throws.
    EXPECT_THROW(m_storage.WriteString("S", "k=v", "1"), EqelDataStorageError);
    EXPECT_THROW(m_storage.WriteString("S", ";k", "1"), EqelDataStorageError);
    EXPECT_THROW(m_storage.WriteString("S", "[k", "1"), EqelDataStorageError);
    EXPECT_THROW(m_storage.WriteString("a]b", "k", "1"), EqelDataStorageError);
    // CR and LF in a value each become a blank so the value stays on one line: "two\r\nlines" is
    // saved as "two  lines".
    m_storage.WriteString("S", "B", "two\r\nlines");
    m_storage.UpdateFile();
    EXPECT_EQ(FileText(), "[S]\r\nA=1\r\nB=two  lines\r\n\r\n");
}

struct TreeCase {
    const char* name;
    const char* ini;
    const char* expected;  // the tree printed as name(children...)
};

// A leaf prints as its name; any other node prints as its name followed by its children,
// space-separated, in parentheses. For example, Root with children A (which holds B, which holds
// 1) and plain prints "Root(A(B(1)) plain)".
std::string Print(const TqelValuesList& list) {
    std::string out = list.Name();
    if (list.Items().empty()) return out;
    out += "(";
    for (size_t i = 0; i < list.Items().size(); ++i)
        out += (i ? " " : "") + Print(*list.Items()[i]);
    return out + ")";
}

class IniTreeTest : public StorageTest, public ::testing::WithParamInterface<TreeCase> {};

// A value naming a section becomes a node listing that section's values. Any other value becomes a
// leaf named by the value. A value naming Root or an ancestor (matched ignoring case) stays a
// leaf, and a missing Root still leaves the tree named "Root".
TEST_P(IniTreeTest, FollowsValuesAsSectionsAndStopsAtACycle) {
    OpenINI(GetParam().ini);
    TqelValuesList tree;
    m_storage.Access().ReadTree("Root", tree);
    EXPECT_EQ(Print(tree), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, IniTreeTest,
    ::testing::Values(TreeCase{"Nested", "[Root]\nx=A\ny=plain\n[A]\nz=B\n[B]\nw=1\n",
                               "Root(A(B(1)) plain)"},
                      TreeCase{"Cycle", "[Root]\nx=A\n[A]\nback=root\n", "Root(A(root))"},
                      TreeCase{"SelfLoop", "[Root]\nme=Root\nother=v\n", "Root(Root v)"},
                      TreeCase{"Absent", "[Other]\nx=1\n", "Root"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(StorageTest, IniTreeThatFansOutWithoutEndIsRefused) {
    // 2^20 paths through 20 sections, no cycle.
    std::string ini = "[Root]\na=S1\nb=S1\n";
    for (int i = 1; i < 20; ++i)
        ini += "[S" + std::to_string(i) + "]\na=S" + std::to_string(i + 1) + "\nb=S" +
               std::to_string(i + 1) + "\n";
    OpenINI(ini);
    TqelValuesList tree;
    // Each section points at the next one twice, so full expansion would build more than a million
    // nodes; with no cycle to stop it, ReadTree must throw instead.
    EXPECT_THROW(m_storage.Access().ReadTree("Root", tree), EqelDataStorageError);
}

TEST_F(StorageTest, IniFindSectionByIDComparesExactly) {
    OpenINI("[One]\nid=abc\n[Two]\nID=ABC\n[Three]\nID=12\n");
    TqelDataStorageAccess& access = m_storage.Access();
    // INI ignores the section argument and searches every section for a key named id in any case,
    // then compares its value exactly; a number is also accepted.
    EXPECT_EQ(access.FindSectionByID("ignored", "ABC"), "Two");
    EXPECT_EQ(access.FindSectionByID("", "abc"), "One");
    EXPECT_EQ(access.FindSectionByID("", 12), "Three");
    EXPECT_EQ(access.FindSectionByID("", "Abc"), "");
}

TEST_F(StorageTest, IniProcessingInstructionsAreBuiltOnce) {
    OpenINI("[ProcessingInstructions]\nstyle=a.xsl\n");
    // The list is built on the first call and then kept, so the write on the next line does not
    // show up in it, unlike the XML list, which Reload rebuilds.
    EXPECT_EQ(m_storage.Access().ProcessingInstructions(), (TqelStrings{"style=<a.xsl>"}));
    m_storage.WriteString("ProcessingInstructions", "more", "x");
    EXPECT_EQ(m_storage.Access().ProcessingInstructions(), (TqelStrings{"style=<a.xsl>"}));
}

TEST_F(StorageTest, IniReloadDiscardsUnwrittenChanges) {
    OpenINI("[S]\nA=1\n");
    m_storage.WriteString("S", "A", "2");
    // Reload reads the file again and drops the unsaved value.
    m_storage.Reload();
    EXPECT_EQ(m_storage.ReadString("S", "A"), "1");
}

// ----------------------------------------------------- failing file layer

struct WriteFault {
    const char* name;
    uint8_t type;
    // The file step made to fail with ENOSPC.
    platform::FileStep step;
};

class StorageWriteFaultTest : public StorageTest, public ::testing::WithParamInterface<WriteFault> {
protected:
    void SetUp() override {
        // A no-op wait means any retry inside an XML save does not sleep. TearDown restores the
        // previous wait before the base class clears the fault handler.
        m_previousWait = TqelXMLDocument::SetRetryWait([](int) {});
    }
    void TearDown() override {
        TqelXMLDocument::SetRetryWait(m_previousWait);
        StorageTest::TearDown();
    }
    TqelXMLDocument::TRetryWait m_previousWait;
};

TEST_P(StorageWriteFaultTest, FailedUpdateLeavesTheOldFileWhole) {
    const WriteFault& c = GetParam();
    const std::string original = c.type == TqelDataStorage::stINI
                                     ? std::string("[QELSettings/Backup]\r\nCapacity=30\r\n\r\n")
                                     : kTemplate;
    Open(c.type == TqelDataStorage::stINI ? "s.ini" : "s.xml", original, c.type);
    // The change stays in memory; only UpdateFile touches the disk.
    m_storage.WriteString("QELSettings/Backup", "Capacity", "31");
    platform::SetFileFaultHandler(
        [&](platform::FileStep step, const std::string&) { return step == c.step ? ENOSPC : 0; });
    EXPECT_THROW(m_storage.UpdateFile(), EFileError);
    // Whichever step fails, the file keeps its old bytes.
    EXPECT_EQ(FileText(), original);
    platform::SetFileFaultHandler({});
    // With the handler cleared, the same storage still holds the change and saves it; a fresh
    // storage then reads back "31".
    m_storage.UpdateFile();
    TqelDataStorage fresh;
    fresh.SetStorageType(c.type);
    fresh.SetStorageName(m_fileName);
    EXPECT_EQ(fresh.ReadString("QELSettings/Backup", "Capacity"), "31");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StorageWriteFaultTest,
    ::testing::Values(WriteFault{"XmlCreate", TqelDataStorage::stXML,
                                 platform::FileStep::CreateTemp},
                      WriteFault{"XmlWrite", TqelDataStorage::stXML, platform::FileStep::Write},
                      WriteFault{"XmlRename", TqelDataStorage::stXML, platform::FileStep::Rename},
                      WriteFault{"IniWrite", TqelDataStorage::stINI, platform::FileStep::Write},
                      WriteFault{"IniSync", TqelDataStorage::stINI, platform::FileStep::Sync}),
    [](const auto& row) { return std::string(row.param.name); });

// A read error throws EFileError instead of yielding an empty file. Once the handler is cleared,
// the next read loads the file, so the failure was not kept.
TEST_F(StorageTest, UnreadableIniFileIsReportedNotTakenAsEmpty) {
    OpenINI("[S]\nA=1\n");
    platform::SetFileFaultHandler([](platform::FileStep step, const std::string&) {
        return step == platform::FileStep::Read ? EIO : 0;
    });
    EXPECT_THROW(m_storage.ReadString("S", "A"), EFileError);
    platform::SetFileFaultHandler({});
    EXPECT_EQ(m_storage.ReadString("S", "A"), "1");
}

}  // namespace
