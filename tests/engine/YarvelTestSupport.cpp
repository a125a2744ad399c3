/*
 * Support for the engine tests: TEngine loads the engine library with dlopen and binds each export
 * by name, and the fixture helpers turn rows into .dbf tables. A table is built by filtering the
 * sample schema, writing it and a quoted CSV into the data folder, and running the dbfbuild
 * program on them. EngineTest::SetUp makes a temporary folder, a box recorder and the engine, in
 * that order; StartWith then builds the tables, writes the host ini pointing at them and starts a
 * session, failing on any box. TearDown stops the session and destroys the three in reverse order.
 */
#include "YarvelTestSupport.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace yarvel_test {

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    // Binary mode keeps "\r\n" exactly as written, and trunc replaces any earlier content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Every field is quoted, and an inner quote is doubled: a"b becomes "a""b".
std::string CsvField(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string CsvLine(const std::vector<std::string>& values) {
    std::string line;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) line += ',';
        line += CsvField(values[i]);
    }
    return line + "\n";
}

// The sample schema, without the fields to omit; the field names in order.
std::string Schema(const std::string& table, const std::vector<std::string>& omit,
                   std::vector<std::string>& fields) {
    // Each line of the schema is expected to start with a keyword and a name; only "field" lines
    // are filtered, and every other line is copied as it is.
    std::istringstream in(ReadFile(std::string(YARVEL_SAMPLE_DIR) + "/" + table + ".schema"));
    std::string out, line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string keyword, name;
        words >> keyword >> name;
        if (keyword == "field") {
            bool omitted = false;
            // An omitted field loses both its schema line and its name, so the CSV header and rows
            // line up with the schema that is built.
            for (const auto& o : omit) omitted = omitted || o == name;
            if (omitted) continue;
            fields.push_back(name);
        }
        out += line + "\n";
    }
    return out;
}

bool Build(const std::string& folder, const std::string& table,
           const std::vector<std::string>& omit,
           const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::string> fields;
    // Each row must list its values in the same order as the fields, and the header comes from the
    // filtered schema.
    WriteFile(folder + table + ".schema", Schema(table, omit, fields));
    std::string csv = CsvLine(fields);
    for (const auto& row : rows) csv += CsvLine(row);
    WriteFile(folder + table + ".csv", csv);

    const TRun run = RunProgram({DBFBUILD_PATH, folder + table + ".schema", folder + table + ".csv",
                                 folder + table + ".dbf"});
    // A non-zero status fails the test with dbfbuild's output and returns false.
    if (run.status != 0) {
        ADD_FAILURE() << "dbfbuild failed for " << table << ": " << run.out << run.err;
        return false;
    }
    return true;
}

}  // namespace

// Finds the tag whose key expression equals expression, lets patch change the bytes in memory, and
// rewrites the whole file; it returns false, writing nothing, when no tag matches or the root is
// out of range.
bool PatchIndexTag(
    const std::string& index, const std::string& expression,
    const std::function<void(std::string& bytes, size_t header, size_t root)>& patch) {
    std::string bytes = ReadFile(index);
    auto le16 = [&](size_t at) -> size_t {
        // Reads a little-endian 16-bit value at at.
        return uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8;
    };
    // Tag headers are 1024 bytes on 512-byte pages after the directory's;
    // bytes 508-511 place the key expression, NUL included, in the pool at 512.
    for (size_t header = 1024; header + 1024 <= bytes.size(); header += 512) {
        const size_t at = header + 512 + le16(header + 508);
        // A tag matches only when its stored length equals the expression plus its NUL, the text
        // lies inside the file, and the bytes match.
        if (le16(header + 510) != expression.size() + 1 || at + expression.size() >= bytes.size() ||
            bytes.compare(at, expression.size() + 1, expression + '\0') != 0)
            continue;
        // The root offset is the 32-bit little-endian value at the start of the header, built from
        // two 16-bit halves.
        const size_t root = le16(header) | le16(header + 2) << 16;
        if (root % 512 != 0 || root + 512 > bytes.size()) return false;
        patch(bytes, header, root);
        WriteFile(index, bytes);
        return true;
    }
    return false;
}

bool DamageIndexRoot(const std::string& index, const std::string& expression) {
    return PatchIndexTag(index, expression, [](std::string& bytes, size_t, size_t root) {
        // Writing 0xFF into both bytes gives a key count of 65535.
        bytes[root + 2] = bytes[root + 3] = '\xFF';  // the key count
    });
}

// ---- TEngine ------------------------------------------------------------------

TEngine::TEngine() {
    // RTLD_NOW resolves every symbol at load time; on failure the handle stays null and no export
    // is bound.
    m_handle = dlopen(YARVEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        ADD_FAILURE() << "cannot load " << YARVEL_LIBRARY_PATH << ": " << dlerror();
        return;
    }
    bool complete = true;
    // Casts the dlsym result to the slot's own pointer type. A missing export is reported, but
    // binding carries on, so every missing name is listed.
    auto bind = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(m_handle, name));
        if (!slot) {
            ADD_FAILURE() << "export missing: " << name;
            complete = false;
        }
    };
// YARVEL_EXPORTS calls this for each export, and the symbol looked up is "Yarvel" followed by the
// name.
#define YARVEL_TEST_BIND_(Name) bind(Name, "Yarvel" #Name);
    YARVEL_EXPORTS(YARVEL_TEST_BIND_)
#undef YARVEL_TEST_BIND_
    if (!complete) {
        dlclose(m_handle);
        m_handle = nullptr;
    }
}

TEngine::~TEngine() {
    if (m_handle) dlclose(m_handle);
}

// ---- Strings, records, lists -----------------------------------------------------

std::string Text(const TYarvelString* s) {
    // Built from the pointer and the length, so embedded NULs are kept.
    return {YarvelStringText(s), static_cast<size_t>(YarvelStringLength(s))};
}

TYarvelString* Replaced(TYarvelString* old, const std::string& text) {
    // The old string is released first, so the caller must store the returned one in its place, as
    // in record->VIN = Replaced(record->VIN, ...).
    YarvelStringRelease(old);
    return YarvelStringCreate(text.data(), static_cast<int32_t>(text.size()));
}

void TRecord::FillSentinels() {
    r.FourWheelDrive = 0x5A;
    r.Cylinders = -77;
    r.EffectiveDate = 12345.25;
    r.PassiveRestraints = 0xA5;
    r.SpecialEngineType = 0xA5;
    r.SpecialInfo = 0xA5A5;
    r.Performance = 0xA5;
    r.Symbol = -77;
    r.AntiTheftDevices = 0xA5A5;
    r.DaytimeRunningLamps = 0xA5;
    r.AntiLockBrakes = 0xA5;
    r.NonVSRSymbol = -77;
    r.ModelYear = -77;
    r.RecordType = -77;
    r.HighTheft = 0x5A;
    r.CompSymbol = -77;
    r.CollSymbol = -77;
    r.PriceSymbol = -77;
}

TCollectedList::TCollectedList(TKind kind) : m_kind(kind) {
    // AddObject is static, so Owner carries this object to it on each call.
    m_list.Owner = this;
    m_list.AddObject = &TCollectedList::AddObject;
}

TCollectedList::~TCollectedList() {
    // Frees each object the engine handed over, using the free function for the list's kind.
    for (auto& entry : m_entries) {
        if (m_kind == kMakes)
            YarvelAutoMakeFree(static_cast<TAutoMake*>(entry.object));
        else
            YarvelModelIDFree(static_cast<TModelID*>(entry.object));
    }
}

int32_t YARVEL_CALL TCollectedList::AddObject(void* owner, const TYarvelString* text,
                                              void* object) {
    auto* self = static_cast<TCollectedList*>(owner);
    self->m_entries.push_back({Text(text), object});
    // Returns the new entry's 0-based position.
    return static_cast<int32_t>(self->m_entries.size() - 1);
}

std::vector<std::string> TCollectedList::Texts() const {
    std::vector<std::string> texts;
    for (const auto& entry : m_entries) texts.push_back(entry.text);
    return texts;
}

// ---- Fixture data ---------------------------------------------------------------

TRow DefaultMasterRow() {
    return {{"VIN", "TEST0001&5"},      {"IIN", "0501"},
            {"REC_TYPE", "1"},          {"MANUFACT", "HOND"},
            {"MODELNAME", "ACCORD"},    {"BODYSTYLE", "SEDAN 4D"},
            {"ENGNSIZE", "2.4"},        {"ENGN_CYLN", "4"},
            {"ENGN_TYPE", ""},          {"FOURWHDRV", ""},
            {"CONT_PERF", ""},          {"REST_IND", "G"},
            {"ANTILCKBRK", "S"},        {"DAYRLIND", "S"},
            {"ANTITHEFT", "P"},         {"SPLINFOSEL", ""},
            {"MODELINFO", "LX"},        {"BODYINFO", "SEDAN"},
            {"ENGNINFO", "2.4L 4 CYL"}, {"RESTINFO", "FRONT/SIDE AIRBAGS"},
            {"TRANSINFO", "A5"},        {"NOTCLASINF", ""},
            {"TWODIGVSR", "12"},        {"VSRSYM", ""},
            {"TWODIGNVSR", "10"},       {"NON_VSRSYM", ""},
            {"CLASSCODE", "PC"},        {"STAT_EXEP", ""},
            {"COMP_SYM", "20"},         {"COLL_SYM", "21"},
            {"PRICE_SYM", "22"},        {"EFF_DATE", ""}};
}

TRow Row(std::initializer_list<std::pair<const std::string, std::string>> changes) {
    TRow row = DefaultMasterRow();
    // A change overwrites a default field or adds a key that the default row lacks.
    for (const auto& [field, value] : changes) row[field] = value;
    return row;
}

TRow Candidate(const std::string& model, const std::string& info, const std::string& eff,
               const std::string& vsr) {
    return Row({{"MODELNAME", model}, {"MODELINFO", info}, {"EFF_DATE", eff}, {"TWODIGVSR", vsr}});
}

std::string PaddedModel(std::string name) {
    // Pads to 20 characters with spaces; a longer name is cut to 20.
    name.resize(20, ' ');
    return name;
}

TFixtureData DefaultFixture() {
    TFixtureData fixture;
    fixture.makes = {{"HOND", "Honda"},
                     {"RR", "Rolls-Royce & Bentley"},
                     {"TOYT", "Toyota"},
                     {"XYZ", "Xyz Motors"}};
    fixture.translations = {{"CLASSCODE", "PC", "Passenger Car"},
                            {"CLASSCODE", "SU", "Sport Utility"},
                            {"ENGN_CYLN", "4", "4"},
                            {"ENGN_CYLN", "W", "12"},
                            {"ENGN_CYLN", "Z", "many"},
                            {"ENGN_TYPE", "T", "Turbo"},
                            {"ENGNSIZE", "2.4", "2.4 Liter"},
                            {"MODELINFO", "LX", "Luxury Edition"},
                            {"NOTCLASINF", "HYBRID", "Hybrid Electric"},
                            {"TRANSINFO", "A5", "5-Speed Automatic"}};
    return fixture;
}

bool BuildTables(const std::string& folder, const TFixtureData& fixture) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> fields;
    Schema("Yarvel", fixture.omitFields, fields);
    std::vector<std::vector<std::string>> master;
    for (const auto& row : fixture.master) {
        std::vector<std::string> values;
        for (const auto& f : fields) {
            auto it = row.find(f);
            // A schema field that the row does not name becomes an empty value; row keys not in
            // the schema are dropped.
            values.push_back(it == row.end() ? std::string() : it->second);
        }
        master.push_back(values);
    }
    std::vector<std::vector<std::string>> makes;
    for (const auto& [abbr, name] : fixture.makes) makes.push_back({abbr, name});
    // && stops at the first table that fails to build.
    return Build(folder, "Yarvel", fixture.omitFields, master) &&
           Build(folder, "AutoMake", {}, makes) &&
           Build(folder, "VinTrans", {}, fixture.translations);
}

void WriteHostIni(const std::string& windowsDir, const std::string& dataFolder) {
    std::filesystem::create_directories(windowsDir);
    WriteFile(windowsDir + "Pollark.Ini",
              "[DataPath]\r\nUseAltDataPath=1\r\nAlternateDataPath=" + dataFolder + "\r\n");
}

double DayCount(int year, int month, int day, double fractionOfDay) {
    using namespace std::chrono;
    // Days since 1899-12-30 plus the fraction of a day; for example, 1900-01-01 gives 2.
    const sys_days d{std::chrono::year{year} / month / day};
    const sys_days epoch{1899y / December / 30};
    return static_cast<double>((d - epoch).count()) + fractionOfDay;
}

// ---- EngineTest -------------------------------------------------------------------

void EngineTest::SetUp() {
    m_folder = std::make_unique<platform::testing::TempFolder>(true);
    m_boxes = std::make_unique<platform::testing::RecordingServices>();
    m_engine = std::make_unique<TEngine>();
    // If the library did not load, the test stops here with e still null, so TearDown skips Stop.
    ASSERT_TRUE(m_engine->Loaded());
    e = m_engine.get();
}

void EngineTest::TearDown() {
    // Leave no session behind for the next test, whatever this one did.
    if (e) e->Stop();
    // The engine is unloaded before the box recorder and the folder it may still use are
    // destroyed.
    m_engine.reset();
    m_boxes.reset();
    m_folder.reset();
}

bool EngineTest::StartWith(const TFixtureData& fixture) {
    if (!BuildTables(DataFolder(), fixture)) return false;
    WriteHostIni(m_folder->WindowsDir(), DataFolder());
    e->Start();
    // Any box during start counts as a failed start and is reported with its text.
    if (!Boxes().empty()) {
        ADD_FAILURE() << "start showed: " << Boxes().front().request.text;
        return false;
    }
    return true;
}

std::vector<std::string> EngineTest::BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : m_boxes->Boxes()) texts.push_back(box.request.text);
    return texts;
}

void EngineTest::LoadVIN(const std::string& vin, TRecord& record) {
    TStr v(vin);
    e->GetFirstVIN(v.get());
    // This assertion leaves only LoadVIN, not the test, so on failure the record is not loaded.
    ASSERT_FALSE(e->GetEndOfVIN()) << vin;
    e->LoadFromCurrentRecord(record.p());
}

}  // namespace yarvel_test
