/*
 * Keeps tables of one table engine open by ID and reads their records and fields. TCBDatabase
 * starts the engine and owns a registry of TTableHolder objects, sorted by table ID, each owning
 * one TCBTable. TCBDataLayer adds its table through AddTable, opens and closes it, and removes it
 * again through RemoveTable. A TCBTable must be opened before any walk, seek or field read; each
 * positioning step drops the cached record pointer that FieldView reads through. Negative engine
 * results are raised as ECBDBError, naming the table file and, for index faults, its index file as
 * well.
 */
#include "Cbdb.h"

#include <strings.h>

#include <cctype>

#include "platform/Files.h"

namespace {

// The first %s is the table's full name, the second the operation that found it closed.
const char kNotOpen[] = "Access to table (%s) via %s when table NOT OPEN";

// Compares rather than subtracts, so IDs far apart cannot overflow the result; the registry's Find
// depends on this order.
int CompareHolders(const void* a, const void* b) {
    const int32_t left = static_cast<const TTableHolder*>(a)->Table().TableID();
    const int32_t right = static_cast<const TTableHolder*>(b)->Table().TableID();
    return left < right ? -1 : (left > right ? 1 : 0);
}

std::string UpperCase(std::string text) {
    // The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The production index beside a table, as the engine finds it.
std::string IndexNameOf(const std::string& table) {
    // Example: "data/Cust.dbf" gives folder "data/" and base "Cust", then looks in "data/" for
    // "Cust.cdx" in any letter case, falling back to "data/Cust.cdx" when none is found.
    const size_t slash = table.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : table.substr(0, slash + 1);
    std::string base = table.substr(slash == std::string::npos ? 0 : slash + 1);
    // A dot at position 0 is not taken as an extension, so such a name stays whole.
    if (const size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.erase(dot);
    const std::string found = platform::FindFileNoCase(folder, base + ".cdx");
    return found.empty() ? folder + base + ".cdx" : found;
}

// What an index fault says of the index, after its name; empty for a fault
// of the table alone.
const char* IndexFault(int code) {
    // Callers test only the first character: a non-empty text selects the message that names both
    // the table and its index.
    switch (code) {
        case XB_E_PAIR:
            return " was built for another version of the table";
        case XB_E_KEY:
            return " does not agree with the table: a record does not hold the key the index "
                   "gives it";
        case XB_E_INDEX:
            return " is damaged";
        case XB_E_EXPR:
            return " has a tag whose key expression cannot be checked against the table";
        default:
            return "";
    }
}

}  // namespace

// --- TTableHolder ---------------------------------------------------------

TTableHolder::TTableHolder(TCBDatabase& database)
    : m_database(database), m_table(std::make_unique<TCBTable>(database, *this)) {}

TTableHolder::~TTableHolder() = default;

// --- TCBTable -------------------------------------------------------------

TCBTable::TCBTable(TCBDatabase& database, TTableHolder& holder)
    : m_database(database), m_holder(holder) {}

TCBTable::~TCBTable() {
    // Closing releases the engine handle and clears every per-open cache.
    Close();
}

void TCBTable::RequireOpen(const char* operation) const {
    if (!m_isOpen) throw ECBDBError(FormatText(kNotOpen, FullName().c_str(), operation));
}

void TCBTable::Open() {
    if (m_isOpen) return;
    // The read-only setting is engine-wide, so a read-only table raises it only for this one open
    // and then restores what the database had.
    const bool remembered = m_database.ReadOnly();
    if (m_readOnly) m_database.SetReadOnly(true);
    m_record = nullptr;
    m_handle = CodeBase::Open(m_database.Engine(), FullName().c_str());
    m_database.SetReadOnly(remembered);
    if (m_handle == nullptr) {
        // The engine's code is read straight after the failed open, before any other engine call.
        const int code = m_database.GetErrorCode();
        if (*IndexFault(code) != '\0') {
            // A data folder updated half-way or a damaged index: name both
            // files, since either may be the one at fault.
            throw ECBDBError(FormatText("Error opening table %s - error code: %d",
                                        FailedFiles(code).c_str(), code));
        }
        // m_path is expected to end in a separator, as in AddTable, where the two are joined the
        // same way.
        throw ECBDBError(FormatText("Error opening table %s%s - error code: %d", m_path.c_str(),
                                    m_fileName.c_str(), code));
    }
    m_isOpen = true;
}

void TCBTable::Close() {
    if (!m_isOpen) return;
    // Field handles, resolved offsets and tag pointers all belong to the closed handle, so they
    // are dropped, and a reopened table looks them up again.
    CodeBase::Close(m_handle);
    m_handle = nullptr;
    m_record = nullptr;
    m_isOpen = false;
    m_fieldList.reset();
    m_resolvedNames = nullptr;
    m_resolved.clear();
    m_tags.clear();
}

bool TCBTable::Eof() {
    RequireOpen("TCBTable.Eof");
    // Only a positive engine result counts as end of file.
    return CodeBase::Eof(m_handle) > 0;
}

// A walk step the engine fails leaves the table past its end: unchecked, a
// damaged record would end a walk as if the table had ended there.
void TCBTable::Top() {
    RequireOpen("TCBTable.Top");
    // The record under the cursor changes, so the cached record pointer must not outlive the move.
    m_record = nullptr;
    CheckPosition(CodeBase::Top(m_handle), "going to the top of");
}

void TCBTable::Bottom() {
    RequireOpen("TCBTable.Bottom");
    m_record = nullptr;
    CheckPosition(CodeBase::Bottom(m_handle), "going to the bottom of");
}

void TCBTable::SkipNext() {
    RequireOpen("TCBTable.SkipNext");
    m_record = nullptr;
    CheckPosition(CodeBase::Skip(m_handle, 1), "skipping in");
}

void TCBTable::SelectTag(const std::string& tagName) {
    RequireOpen("TCBTable.SelectTag");
    // An empty name passes no tag to the engine instead of looking one up.
    CodeBase::TagSelect(m_handle, tagName.empty() ? nullptr : GetTag(tagName));
}

XBTAG* TCBTable::GetTag(const std::string& tagName) {
    RequireOpen("TCBTable.GetTag");
    // Lookups name the same few tags on every seek.
    for (const auto& [name, known] : m_tags)
        if (name == tagName) return known;
    XBTAG* tag = CodeBase::Tag(m_handle, tagName.c_str());
    if (tag == nullptr) {
        // The engine recorded the miss; read it so that no later CheckError
        // reports it against an unrelated field.
        m_database.GetErrorCode();
        throw ECBDBError(
            FormatText("Tag \"%s\" not found in table %s.", tagName.c_str(), FullName().c_str()));
    }
    m_tags.emplace_back(tagName, tag);
    return tag;
}

void TCBTable::RequireAscendingTag(const std::string& tagName) {
    RequireOpen("TCBTable.RequireAscendingTag");
    // A flipped order keeps every key true to its record but hands out a
    // key's records last first: the wrong candidate, taken without a word.
    if (CodeBase::TagDescending(GetTag(tagName))) {
        throw ECBDBError(
            FormatText("Tag \"%s\" of table %s is descending; the lookups need it "
                       "ascending.",
                       tagName.c_str(), FullName().c_str()));
    }
}

// Selects the tag and goes to its top; the result is empty both for an empty table and when the
// engine gives no key.
std::string TCBTable::FirstKey(const std::string& tagName) {
    RequireOpen("TCBTable.FirstKey");
    SelectTag(tagName);
    Top();
    const char* key = Eof() ? nullptr : CodeBase::TagKey(GetTag(tagName));
    return key == nullptr ? std::string() : std::string(key);
}

bool TCBTable::Seek(const std::string& key, const std::string& tagName) {
    RequireOpen("TCBTable.Seek");
    // An empty tag name keeps whichever tag is already selected.
    if (!tagName.empty()) SelectTag(tagName);
    m_record = nullptr;
    // Only an exact hit (0) is true; positive "not found" results give false, and negative ones
    // raise inside CheckPosition.
    return CheckPosition(CodeBase::Seek(m_handle, key.c_str()), "seeking in") == 0;
}

bool TCBTable::SeekNext(const std::string& key) {
    RequireOpen("TCBTable.SeekNext");
    m_record = nullptr;
    // Seeks with the tag already selected, typically by an earlier Seek.
    return CheckPosition(CodeBase::SeekNext(m_handle, key.c_str()), "seeking in") == 0;
}

int TCBTable::CheckPosition(int rc, const char* doing) {
    if (rc >= 0) return rc;
    // A damaged record or index, or a table changed beyond reopening: an
    // error, never "not found".
    const int16_t code = m_database.GetErrorCode();
    // The engine's own code is shown when it is negative; otherwise the step's result is. For
    // example, rc -1 with engine code 0 shows -1.
    const int shown = code < 0 ? code : rc;
    throw ECBDBError("Error " + std::string(doing) + " table " + FailedFiles(shown) +
                     "\r\n\r\nCodebase Error Code = " + std::to_string(shown));
}

// Example: an index fault on "data/Cust.dbf" reads "data/Cust.dbf: its index data/Cust.cdx is
// damaged"; a table fault gives just the file name.
std::string TCBTable::FailedFiles(int code) const {
    const char* fault = IndexFault(code);
    if (*fault == '\0') return m_fileName;
    return FullName() + ": its index " + IndexNameOf(FullName()) + fault;
}

XBFIELD* TCBTable::RequireField(const std::string& name) {
    // Looked up by name on each call; the resolved-slot path through FieldView avoids this
    // repeated lookup.
    XBFIELD* field = CodeBase::Field(m_handle, name.c_str());
    if (field == nullptr) {
        m_database.GetErrorCode();  // as in GetTag: the miss is reported here
        throw ECBDBError(
            FormatText("Field \"%s\" not found in %s.", name.c_str(), m_fileName.c_str()));
    }
    return field;
}

std::string TCBTable::GetField(const std::string& name) {
    RequireOpen("TCBTable.GetField");
    XBFIELD* field = RequireField(name);
    // Copies exactly FieldLen bytes, so the padding of a fixed-width field is kept.
    std::string value(CodeBase::FieldStr(field), CodeBase::FieldLen(field));
    // The check comes after the copy so that an engine failure during the read still raises before
    // a value is returned.
    CheckError(name, true);
    return value;
}

void TCBTable::ResolveFields(const char* const* names, size_t count) {
    // Each slot starts empty; a name that matches no field keeps a null handle, and HasField
    // reports it as absent.
    m_resolved.assign(count, TResolved{});
    const int16_t fields = CodeBase::NumFields(m_handle);
    for (int16_t j = 1; j <= fields; ++j) {
        XBFIELD* field = CodeBase::FieldJ(m_handle, j);
        const char* name = CodeBase::FieldName(field);
        for (size_t k = 0; k < count; ++k)
            if (m_resolved[k].handle == nullptr && ::strcasecmp(name, names[k]) == 0)
                m_resolved[k] = {field, CodeBase::FieldOffset(field), CodeBase::FieldLen(field)};
    }
    // Records the names array the slots were resolved for.
    m_resolvedNames = names;
}

std::string_view TCBTable::FieldView(const char* const* names, size_t count, size_t slot) {
    RequireOpen("TCBTable.GetField");
    XBFIELD* field = ResolvedField(names, count, slot);
    if (field == nullptr) {
        // An unresolved slot falls back to a lookup by name, which raises for a missing field and
        // otherwise reads that field's bytes directly.
        field = RequireField(names[slot]);  // raises the missing-field error
        const char* bytes = CodeBase::FieldBytes(field);
        if (const int16_t code = m_database.GetErrorCode(); code < 0 || bytes == nullptr)
            RaiseFieldError(names[slot], true,
                            code < 0 ? code : static_cast<int16_t>(XB_E_NO_RECORD));
        return {bytes, CodeBase::FieldLen(field)};
    }
    // One record pointer serves every field of the same record until a positioning step clears it.
    if (m_record == nullptr) {
        const char* record = CodeBase::Record(m_handle);
        // The name is made a string only when there is an error to report.
        if (const int16_t code = m_database.GetErrorCode(); code < 0 || record == nullptr)
            RaiseFieldError(names[slot], true,
                            code < 0 ? code : static_cast<int16_t>(XB_E_NO_RECORD));
        m_record = record;
    }
    const TResolved& resolved = m_resolved[slot];
    // The view points into the record the engine returned, at the offset and length cached by
    // ResolveFields; it is not a copy.
    return {m_record + resolved.offset, resolved.length};
}

bool TCBTable::HasField(const char* const* names, size_t count, size_t slot) {
    RequireOpen("TCBTable.HasField");
    return ResolvedField(names, count, slot) != nullptr;
}

int32_t TCBTable::GetFieldInt(const std::string& name) {
    RequireOpen("TCBTable.GetFieldInt");
    XBFIELD* field = RequireField(name);
    const auto value = static_cast<int32_t>(CodeBase::FieldInt(field));
    CheckError(name, true);
    return value;
}

int16_t TCBTable::NumFields() {
    RequireOpen("TCBTable.NumFields");
    return CodeBase::NumFields(m_handle);
}

void TCBTable::CheckError(const std::string& fieldName, bool reading) {
    // Only a negative code is treated as an error; zero and positive codes pass.
    const int16_t code = m_database.GetErrorCode();
    if (code < 0) RaiseFieldError(fieldName, reading, code);
}

void TCBTable::RaiseFieldError(const std::string& fieldName, bool reading, int16_t code) {
    throw ECBDBError("Error " + std::string(reading ? "reading" : "writing") + " field " +
                     fieldName + " in table " + FailedFiles(code) + "\r\n\r\n" +
                     "Codebase Error Code = " + std::to_string(code));
}

TFieldInfo* TCBTable::FindFieldInfo(const std::string& name) {
    // The list is built on first use; a failed build is discarded so that the next call tries
    // again.
    if (!m_fieldList) {
        m_fieldList = std::make_unique<std::vector<std::unique_ptr<TFieldInfo>>>();
        try {
            LoadDBFieldList();
        } catch (...) {
            m_fieldList.reset();  // try again next time rather than keep an empty list
            throw;
        }
    }
    // The upper-cased request is compared exactly with the name the engine reported.
    const std::string wanted = UpperCase(name);
    for (const auto& info : *m_fieldList) {
        if (info->Name == wanted) return info.get();
    }
    return nullptr;
}

void TCBTable::LoadDBFieldList() {
    if (!m_fieldList) throw ECBDBError("Field list not created on LoadDBFieldList");
    if (!m_isOpen) {
        throw ECBDBError(FormatText(kNotOpen, FullName().c_str(), "TCBTable.LoadDBFieldList"));
    }
    // A table file that has vanished leaves the list empty, so every lookup then returns nullptr.
    if (!platform::FileExists(FullName())) return;
    m_fieldList->clear();
    const int16_t count = CodeBase::NumFields(m_handle);
    for (int16_t j = 1; j <= count; ++j) {
        XBFIELD* field = CodeBase::FieldJ(m_handle, j);
        auto info = std::make_unique<TFieldInfo>();
        info->Name = CodeBase::FieldName(field);
        info->FieldType = CodeBase::FieldType(field);
        info->Length = static_cast<int32_t>(CodeBase::FieldLen(field));
        info->Decimals = CodeBase::FieldDecimals(field);
        // Field numbers are 1-based, as in the engine's FieldJ.
        info->FieldNumber = j;
        info->Handle = field;
        m_fieldList->push_back(std::move(info));
    }
}

// --- TCBDatabase ----------------------------------------------------------

TCBDatabase::TCBDatabase() : m_tables(CompareHolders) {
    m_initialized = false;
    m_engine = CodeBase::InitP();
    if (m_engine == nullptr) throw ECBDBError("The table engine could not be started.");
    CodeBase::SingleOpen(m_engine, 0);
    CodeBase::LockAttempts(m_engine, 5);
    m_initialized = true;
    // Runs only once the engine is up and its settings are applied.
    AfterStart();
}

TCBDatabase::~TCBDatabase() {
    for (int i = 0; i < m_tables.Count(); ++i) {
        // The registry holds raw pointers, so each holder is deleted here before the list is
        // cleared.
        delete static_cast<TTableHolder*>(m_tables.Items(i));
    }
    m_tables.Clear();
    // The engine is shut down only if it was started.
    if (m_initialized) CodeBase::InitUndo(m_engine);
}

int16_t TCBDatabase::GetErrorCode() {
    return CodeBase::ErrorCode(m_engine);
}

void TCBDatabase::SetOptimize(bool on) {
    m_optimize = on;
    if (on) {
        CodeBase::OptStart(m_engine);
    } else {
        CodeBase::OptSuspend(m_engine);
    }
}

void TCBDatabase::SetCacheSizes(size_t indexBytes, size_t tableBytes) {
    CodeBase::CacheSizes(m_engine, static_cast<long>(indexBytes), static_cast<long>(tableBytes));
}

void TCBDatabase::SetReadOnly(bool on) {
    // An unchanged setting makes no engine call.
    if (on == m_readOnly) return;
    CodeBase::ReadOnly(m_engine, on ? 1 : 0);
    m_readOnly = on;
}

TCBTable* TCBDatabase::AddTable(const std::string& fileName, const std::string& path, bool openNow,
                                int32_t& tableID) {
    // The two are joined as they stand, so a non-empty path must carry its trailing separator, for
    // example "data/" + "Cust.dbf".
    const std::string fullName = path + fileName;
    // Longer names never reached the engine on the original platform; refuse
    // them here rather than let them fail later in some other way.
    if (fullName.size() > TCBTable::kMaxFullName) {
        throw ECBDBError(FormatText("Table name %s is longer than %d characters.", fullName.c_str(),
                                    static_cast<int>(TCBTable::kMaxFullName)));
    }
    // Data folders copied from other file systems come in any letter case.
    std::string actualName = fileName;
    // The search ignoring case is tried only when the exact name is missing and the file name has
    // no folder part of its own.
    if (!platform::FileExists(fullName) && fileName.find('/') == std::string::npos) {
        const std::string found = platform::FindFileNoCase(path.empty() ? "." : path, fileName);
        // Only the found file's own name is kept; the path stays as given.
        if (!found.empty()) actualName = found.substr(found.rfind('/') + 1);
    }
    if (!platform::FileExists(path + actualName)) {
        std::string message = "Cannot add table to database that does not exist\r\nTable, " + path +
                              fileName + ", not found.";
        // A wrong folder in the host ini is the usual cause: say so.
        if (!path.empty() && !platform::DirectoryExists(path))
            message += "\r\nThe folder " + path + " does not exist.";
        throw ECBDBError(message);
    }
    auto holder = std::make_unique<TTableHolder>(*this);
    TCBTable& table = holder->Table();
    table.m_fileName = actualName;
    table.m_path = path;
    // IDs only ever increase within one database, so a removed table's ID is not handed out again.
    ++m_lastTableID;
    table.m_tableID = m_lastTableID;
    tableID = m_lastTableID;
    m_tables.Add(holder.get());
    // The release comes after Add, so if Add throws the unique_ptr still deletes the holder.
    holder.release();  // the registry owns it now
    if (openNow) table.Open();
    return &table;
}

bool TCBDatabase::FindTable(int32_t tableID, TTableHolder*& holder) {
    // The comparer reads only the table ID, so a temporary holder with that ID serves as the
    // search key; its unopened table closes as a no-op.
    TTableHolder probe(*this);
    probe.Table().m_tableID = tableID;
    if (!m_tables.Find(&probe)) return false;
    holder = static_cast<TTableHolder*>(m_tables.Current());
    return true;
}

void TCBDatabase::RemoveTable(int32_t tableID) {
    TTableHolder* holder = nullptr;
    // An unknown ID is ignored.
    if (!FindTable(tableID, holder)) return;
    holder->Table().Close();
    m_tables.Remove(holder);
    delete holder;
}

// --- TCBDataLayer ---------------------------------------------------------

TCBDataLayer::TCBDataLayer(TCBDatabase& database, const std::string& path,
                           const std::string& fileName)
    : m_database(database), m_path(path), m_fileName(fileName) {
    // The table is registered but not opened; Open does that.
    AttachTable();
}

TCBDataLayer::~TCBDataLayer() {
    try {
        DetachTable();
    } catch (...) {  // closing cannot fail today; a destructor must not throw anyway
    }
}

bool TCBDataLayer::IsActive() const {
    return m_attached && m_table->IsOpen();
}

int32_t TCBDataLayer::GetKey() {
    if (m_noKeyField) throw ECBDBError("TCBDataLayer.GetKey invoked when table has no KEY field");
    if (!IsActive()) {
        throw ECBDBError(
            FormatText(kNotOpen, (m_path + m_fileName).c_str(), "TCBDataLayer.GetKey"));
    }
    m_table->SelectTag(m_keyTag);
    m_table->Bottom();
    // An empty table has no last key: its blank key field counts as 0.
    int32_t n = m_table->Eof() ? 1 : m_table->GetFieldInt(m_keyField) + 1;
    constexpr int kMaxAttempts = 499;
    // Probes up to 499 numbers upward and returns the first one the key tag does not hold.
    // Example: last key 41, with 42 taken, returns 43.
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt, ++n) {
        if (!m_table->Seek(std::to_string(n), m_keyTag)) return n;
    }
    throw ECBDBError(
        FormatText("Max attempts exceeded on new record key for %s", m_fileName.c_str()));
}

void TCBDataLayer::AttachTable() {
    int32_t tableID = 0;
    // The table keeps its own ID, so the one returned here is not needed.
    m_table = m_database.AddTable(m_fileName, m_path, false, tableID);
    m_attached = true;
}

void TCBDataLayer::DetachTable() {
    if (!m_attached) return;
    if (IsActive()) Close();
    // RemoveTable closes and deletes the table, so the pointer is cleared right after.
    m_database.RemoveTable(m_table->TableID());
    m_table = nullptr;
    m_attached = false;
}

void TCBDataLayer::Open() {
    // Reattaches after a detach, and sets the read-only flag before every open, since Open reads
    // it.
    if (!m_attached) AttachTable();
    m_table->SetReadOnly(m_readOnly);
    m_table->Open();
}

void TCBDataLayer::Close() {
    if (IsActive()) m_table->Close();
}

bool TCBDataLayer::FindByKey(int32_t key) {
    // Unlike GetKey, a table without a key field answers false rather than raising.
    if (m_noKeyField) return false;
    if (!IsActive()) {
        throw ECBDBError(
            FormatText(kNotOpen, (m_path + m_fileName).c_str(), "TCBDataLayer.FindByKey"));
    }
    return m_table->Seek(std::to_string(key), m_keyTag);
}

void TCBDataLayer::SetPath(const std::string& newPath) {
    // The state is read before detaching, because the detach closes the table.
    const bool wasActive = IsActive();
    DetachTable();
    m_path = newPath;
    AttachTable();
    if (wasActive) Open();
}

void TCBDataLayer::SetFileName(const std::string& newName) {
    // The table is reattached under the new name but left closed, even if it was open before.
    DetachTable();
    m_fileName = newName;
    AttachTable();
}
