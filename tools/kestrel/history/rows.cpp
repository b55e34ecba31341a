// An entry as the rows the store keeps, and back; the reader's record in its
// stored form.
#include <cstddef>
#include <cstring>

#include "history/store.h"

namespace history::store {

namespace {

const char *const kind_texts[] = {"samples", "reflectance"};

// Reads typed values out of a row, noting the first column that holds
// another kind of value.
class row_reader {
public:
    row_reader(const row &r, const char *table, std::string &problem)
        : r_(r), table_(table), problem_(problem) {}

    bool is_null(int col) const {
        return col < (int)r_.size() && std::holds_alternative<std::monostate>(r_[col]);
    }
    long long integer(int col) { return get<long long>(col, "an integer"); }
    double real(int col) { return get<double>(col, "a real"); }
    std::string text(int col) { return get<std::string>(col, "a text"); }
    std::string bytes(int col) { return get<blob>(col, "a blob").bytes; }
    bool ok() const { return problem_.empty(); }

private:
    template <typename T> T get(int col, const char *kind) {
        if (col < (int)r_.size())
            if (const T *v = std::get_if<T>(&r_[col]))
                return *v;
        if (problem_.empty())
            problem_ = std::string(table_) + " column " + std::to_string(col + 1) + " is not " + kind;
        return T{};
    }
    const row &r_;
    const char *table_;
    std::string &problem_;
};

template <typename T> bool named(const std::string &text, const char *const (&names)[2], T &out) {
    for (int k = 0; k < 2; k++)
        if (text == names[k]) {
            out = (T)k;
            return true;
        }
    return false;
}

void put_le(std::string &out, size_t at, uint32_t v, int bytes) {
    for (int k = 0; k < bytes; k++)
        out[at + k] = (char)(v >> (8 * k));
}

uint32_t get_le(const std::string &in, size_t at, int bytes) {
    uint32_t v = 0;
    for (int k = 0; k < bytes; k++)
        v |= (uint32_t)(unsigned char)in[at + k] << (8 * k);
    return v;
}

// Offsets and widths of the record's numeric fields, which the stored form
// shares with readerinfo_t (kestrel.h checks each offset); factorycal_user
// follows at 44. The record is packed, so its fields are copied by offset,
// never reached through a reference.
struct record_field {
    size_t offset;
    int bytes;
};
constexpr record_field record_fields[] = {{0, 2},  {2, 2},  {4, 2},  {6, 2},  {8, 2},  {10, 2},
                                          {12, 4}, {16, 2}, {18, 4}, {22, 4}, {26, 2}, {28, 2},
                                          {30, 2}, {32, 2}, {34, 2}, {36, 4}, {40, 4}};
constexpr size_t user_offset = offsetof(readerinfo_t, factorycal_user);
static_assert(user_offset == 44 && offsetof(readerinfo_t, factorycal_when) == 40, "the record's layout");

} // namespace

std::string record_bytes(const readerinfo_t &rec) {
    std::string out(sizeof(readerinfo_t), '\0');
    const char *from = (const char *)&rec;
    for (const record_field &f : record_fields) {
        uint16_t narrow;
        uint32_t wide;
        if (f.bytes == 2)
            memcpy(&narrow, from + f.offset, 2);
        else
            memcpy(&wide, from + f.offset, 4);
        put_le(out, f.offset, f.bytes == 2 ? narrow : wide, f.bytes);
    }
    memcpy(&out[user_offset], rec.factorycal_user, sizeof rec.factorycal_user);
    return out;
}

bool record_of(const std::string &bytes, readerinfo_t &out) {
    if (bytes.size() != sizeof(readerinfo_t))
        return false;
    memset(&out, 0, sizeof out);
    char *to = (char *)&out;
    for (const record_field &f : record_fields) {
        uint32_t wide = get_le(bytes, f.offset, f.bytes);
        uint16_t narrow = (uint16_t)wide;
        memcpy(to + f.offset, f.bytes == 2 ? (const void *)&narrow : (const void *)&wide, (size_t)f.bytes);
    }
    memcpy(out.factorycal_user, &bytes[user_offset], sizeof out.factorycal_user);
    return true;
}

entry_rows rows_of(const entry &e) {
    entry_rows r;
    r.entry = {e.id,
               e.time,
               e.operator_name,
               e.job,
               e.lot,
               e.product,
               e.note,
               e.command,
               std::string(source_text(e.source)),
               std::string(verdict_text(e.verdict)),
               e.reader ? value{blob{record_bytes(*e.reader)}} : value{std::monostate{}},
               e.reader_port,
               e.calibration,
               e.program_version,
               e.engine_version,
               e.results,
               current_form,
               e.prev_hash};
    r.hash = e.hash;
    for (size_t k = 0; k < e.reasons.size(); k++)
        r.reasons.push_back({(long long)k + 1, e.reasons[k]});
    for (size_t k = 0; k < e.symbols.size(); k++) {
        const symbol_result &s = e.symbols[k];
        r.symbols.push_back({(long long)k + 1, s.symbology, s.identifier, blob{s.data}, real(s.grade),
                             std::string(1, s.letter), s.notation});
    }
    for (size_t k = 0; k < e.scans.size(); k++) {
        const scan_input &s = e.scans[k];
        bool samples = s.kind == profile_t::samples;
        std::string profile;
        if (samples) {
            profile.assign(s.samples.begin(), s.samples.end());
        } else {
            // Each reflectance as 8 bytes little-endian (IEEE 754).
            for (double v : s.reflectance) {
                uint64_t bits;
                memcpy(&bits, &v, sizeof bits);
                for (int b = 0; b < 8; b++)
                    profile += (char)(bits >> (8 * b));
            }
        }
        const verify_options_t &o = s.options;
        r.scans.push_back(
            {(long long)k + 1, s.symbol > 0 ? value{(long long)s.symbol} : value{std::monostate{}},
             std::string(kind_texts[(int)s.kind]),
             samples ? value{(long long)s.calmin} : value{std::monostate{}},
             samples ? value{(long long)s.calmax} : value{std::monostate{}}, blob{profile},
             (long long)o.symbologies, (long long)o.check, (long long)o.msi_check, (long long)o.aperture,
             real(o.mm_per_sample), (long long)o.wavelength, s.origin, s.origin_sha256});
    }
    return r;
}

bool summary_of(const row &r, entry_summary &out, std::string &problem) {
    row_reader c(r, "entries", problem);
    out.id = c.integer(0);
    out.time = c.integer(1);
    out.operator_name = c.text(2);
    out.job = c.text(3);
    out.lot = c.text(4);
    out.product = c.text(5);
    out.note = c.text(6);
    out.command = c.text(7);
    if (c.ok() && !source_of(c.text(8), out.source))
        problem = "entries column 9 holds no source";
    if (c.ok() && !verdict_of(c.text(9), out.verdict))
        problem = "entries column 10 holds no verdict";
    return c.ok();
}

bool symbol_of(const row &r, symbol_result &out, std::string &problem) {
    row_reader c(r, "symbols", problem);
    out.symbology = c.text(1);
    out.identifier = c.text(2);
    out.data = c.bytes(3);
    out.grade = c.real(4);
    std::string letter = c.text(5);
    out.letter = letter.empty() ? ' ' : letter[0];
    out.notation = c.text(6);
    return c.ok();
}

bool entry_of(const entry_rows &rows, entry &out, std::string &problem) {
    out = entry{};
    if (!summary_of(rows.entry, out, problem))
        return false;
    row_reader c(rows.entry, "entries", problem);
    if (!c.is_null(10)) {
        readerinfo_t rec;
        if (record_of(c.bytes(10), rec))
            out.reader = rec;
        else if (c.ok())
            problem = "entries column 11 holds no reader record";
    }
    out.reader_port = c.text(11);
    out.calibration = c.text(12);
    out.program_version = c.text(13);
    out.engine_version = c.text(14);
    out.results = c.text(15);
    out.prev_hash = c.text(17);
    out.hash = rows.hash;
    for (const row &r : rows.reasons) {
        row_reader reason(r, "reasons", problem);
        out.reasons.push_back(reason.text(1));
    }
    for (const row &r : rows.symbols) {
        out.symbols.emplace_back();
        symbol_of(r, out.symbols.back(), problem);
    }
    for (const row &r : rows.scans) {
        row_reader s(r, "scans", problem);
        scan_input in;
        in.symbol = s.is_null(1) ? 0 : (int)s.integer(1);
        if (!named(s.text(2), kind_texts, in.kind) && problem.empty())
            problem = "scans column 3 holds no kind";
        std::string profile = s.bytes(5);
        if (in.kind == profile_t::samples) {
            in.calmin = (unsigned)s.integer(3);
            in.calmax = (unsigned)s.integer(4);
            in.samples.assign(profile.begin(), profile.end());
        } else {
            for (size_t at = 0; at + 8 <= profile.size(); at += 8) {
                uint64_t bits = (uint64_t)get_le(profile, at + 4, 4) << 32 | get_le(profile, at, 4);
                double v;
                memcpy(&v, &bits, sizeof v);
                in.reflectance.push_back(v);
            }
        }
        in.options.symbologies = (unsigned)s.integer(6);
        in.options.check = (int)s.integer(7);
        in.options.msi_check = (int)s.integer(8);
        in.options.aperture = (int)s.integer(9);
        in.options.mm_per_sample = s.real(10);
        in.options.wavelength = (int)s.integer(11);
        in.origin = s.text(12);
        in.origin_sha256 = s.text(13);
        out.scans.push_back(std::move(in));
    }
    return problem.empty();
}

} // namespace history::store
