// The demo instance: a folder of SQLite files that the stand-in serves as a
// SQL Server instance holding company databases of the accounting package.
//
// Databases (file "<name>.sqlite" each):
//   VEZ_001_2024 .. VEZ_005_2024  company databases of fiscal year 2024, the
//                                 only five names matching 'VEZ_%_2024%'
//   VEZ_001_2023                  company database of fiscal year 2023
//   VEZ ARSIV 2022                company database of fiscal year 2022 (a blank
//                                 in its name)
//   VEZ_MASTER, VEZ_MASTERV8, VEZ_MASTERSB   the package's own databases
//   PERSONEL_TAKIP                an unrelated database
//
// A company database of fiscal year F holds DEMKART (fixed-asset cards),
// DEMHAR (one row per asset and year, for F-1 and F), SABITLER (settings) and
// MUHHAR (ledger lines). Depreciation is quarterly; 2024 quarters carry
// inflation adjustment coefficients, 2023 only the year-end one, older years
// none (the after-adjustment values are then 0).
//
// Known rows of VEZ_001_2024 that tests rely on (see DEMO-DATA.md for every
// value):
//   DMB-0001 "Soğuk hava deposu soğutma ünitesi", entry 2022-06-15, amount
//            12345678.91, rate 10, rows for 2023 and 2024.
//   DMB-0002 entered 2024-12-16: its 2024 fourth quarter has after-adjustment
//            value 0, so the report falls back to the before-adjustment value.
//   DMB-0003 left the company (DMKCIKISFLAG 1).
//   DMB-0004 passenger car, its 2024 row has DMHKKEGFLAG 1.
//   DMB-0005 NULLs: DMKAMORTBITIS, DMHDEGARTFON1..4 and DMHAYRILAN4 of 2024.
//   DMB-0006 amount 38417296.5842175 (15 significant digits).
//   DMB-0007 description with every Turkish letter, fully depreciated in 2024.
//   DMB-0008 two identical 2024 rows (a UNION of the report drops one).
//   DMB-0009 land: a card without DEMHAR rows.
// Generated assets follow from DMB-0101 on. Everything comes from a fixed-seed
// generator: the same call writes the same data.

#include "DemoSeed.h"

#include "SqliteHandles.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace yorsabat::standin {

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- helpers

class SeedError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// SplitMix64: tiny, fast and the same on every platform.
class Random
{
public:
    // Two generators built with the same seed give the same sequence of numbers, which is what
    // makes every run write the same data.
    explicit Random(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t next()
    {
        // The state moves forward by a constant step on each call, and the result is mixed from
        // the new state, so calls must happen in the same order to reproduce the data.
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    std::int64_t between(std::int64_t lo, std::int64_t hi)
    {
        // Maps a 64-bit draw onto the hi - lo + 1 possible values by remainder, so lo must not
        // exceed hi; between(0, 9) returns next() % 10, a value from 0 to 9.
        return lo + std::int64_t(next() % std::uint64_t(hi - lo + 1));
    }
    // True for draws 1..percent out of 1..100, so chance(30) holds for 30 of the 100 outcomes;
    // each call uses up one draw even when the caller ignores the result.
    bool chance(int percent) { return between(1, 100) <= percent; }

private:
    // Changed only by next(); between and chance both go through next().
    std::uint64_t m_state;
};

// Fixed-point numbers are held as integers scaled by 10^decimals; amounts are
// kuruş (2 decimals), rates and coefficients millionths (6 decimals).
constexpr std::int64_t million = 1000000;

// Multiplies a fixed-point value by a factor in millionths and rounds half away from zero.
// Example: 3 times 500000 is 1500000, plus 500000 is 2000000, and dividing by 1000000 gives 2. For
// -3 the half is subtracted, so the result is -2, mirroring the positive case.
std::int64_t scaleRounded(std::int64_t value, std::int64_t factorE6)
{
    // The product must fit in int64. A top price of 9800000 lira, which is 980000000 kuruş, times
    // a coefficient near 10 (10000000 millionths) is about 10^16, well under the limit.
    const std::int64_t product = value * factorE6;
    return (product >= 0 ? product + million / 2 : product - million / 2) / million;
}

// Scale for fixed-point values: 2 gives 100 for kuruş, 6 gives 1000000 for millionths and 7 gives
// the scale of the seven-decimal card amount. Exponents above 18 would overflow int64.
constexpr std::int64_t powerOfTen(int exponent)
{
    std::int64_t value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

// A calendar day with no checks of its own. Generated days stop at 28 and the other values are
// fixed in code, so every instance is a real day.
struct Date
{
    int year = 2024, month = 1, day = 1;
    // Month 1..12 to quarter 1..4: month 6 gives 5 / 3 + 1 = 2, and month 12 gives 4.
    int quarter() const { return (month - 1) / 3 + 1; }
    // True for months 3, 6, 9 and 12; depreciationRows uses it to drop the adjustment of the entry
    // quarter.
    bool lastMonthOfQuarter() const { return month % 3 == 0; }
    // Written into the datetime columns DMKGIRTARIH and MUHHAREVRAKTAR, always with a midnight
    // time.
    std::string datetimeText() const
    {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d 00:00:00.000", year, month, day);
        return buffer;
    }
};

// Date of the quarterly vouchers. The quarter must be 1..4 because it indexes lastDay.
Date quarterEnd(int year, int quarter)
{
    static constexpr int lastDay[] = {31, 30, 30, 31};
    // Quarter 2 gives month 6 and lastDay[1], which is 30.
    return Date{year, quarter * 3, lastDay[quarter - 1]};
}

// A path built from std::u8string reads its bytes as UTF-8 on every platform, so names with
// Turkish letters or blanks map to the right files. utf8FromPath turns a path back into the byte
// string that SQLite is given.
fs::path pathFromUtf8(const std::string &text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string utf8FromPath(const fs::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// ---------------------------------------------------------------- SQLite

class Statement
{
public:
    // Prepared once. The same statement serves every row through the cycle of bind, run and reset.
    Statement(sqlite3 *db, const std::string &sql) : m_db(db)
    {
        // A null statement also counts as failure, because later binds and steps need a real one.
        if (prepareSqlite(db, sql, m_statement) != SQLITE_OK || !m_statement)
            throw SeedError(std::string("cannot prepare \"") + sql + "\": " + sqlite3_errmsg(db));
        // A raw copy of the pointer owned by m_statement, used for the sqlite3 calls; ownership
        // stays with m_statement.
        m_stmt = m_statement.get();
    }

    // Binds the next parameter, so values must be chained in the column order of the INSERT.
    // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because callers pass
    // temporaries such as std::string(s.description).
    Statement &text(const std::string &value)
    {
        check(sqlite3_bind_text(m_stmt, ++m_index, value.data(), int(value.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // An empty optional binds NULL, as for a setting with no value.
    Statement &text(const std::optional<std::string> &value) { return value ? text(*value) : null(); }
    // A decimal(p,s) value given as value / 10^decimals, stored the way SQLite
    // stores such a literal: INTEGER when whole, else REAL. Both operands of the
    // division are exact, so the quotient is the double nearest the decimal.
    Statement &decimal(std::int64_t value, int decimals)
    {
        // Example: 1234567891 with 2 decimals is not a multiple of 100, so the REAL 12345678.91 is
        // bound. 10000000 in millionths is a multiple of 1000000, so the INTEGER 10 is bound.
        const std::int64_t scale = powerOfTen(decimals);
        if (value % scale == 0)
            return integer(value / scale);
        check(sqlite3_bind_double(m_stmt, ++m_index, double(value) / double(scale)));
        return *this;
    }
    // 1234567891 kuruş becomes the card amount 12345678.91.
    Statement &amount(std::int64_t kurus) { return decimal(kurus, 2); }
    // A rate of 25000000 millionths is stored as 25.
    Statement &millionths(std::int64_t value) { return decimal(value, 6); }
    Statement &integer(std::int64_t value)
    {
        check(sqlite3_bind_int64(m_stmt, ++m_index, value));
        return *this;
    }
    Statement &integer(const std::optional<std::int64_t> &value) { return value ? integer(*value) : null(); }
    Statement &null()
    {
        check(sqlite3_bind_null(m_stmt, ++m_index));
        return *this;
    }
    // Any step result other than SQLITE_DONE is an error. The reset and the zeroed index let the
    // next row bind from parameter 1 again. Old bindings remain, but every writer here binds all
    // parameters of each row, so each one is overwritten.
    void run()
    {
        if (sqlite3_step(m_stmt) != SQLITE_DONE)
            throw SeedError(std::string("cannot insert a row: ") + sqlite3_errmsg(m_db));
        sqlite3_reset(m_stmt);
        m_index = 0;
    }

private:
    // Every bind goes through here, so a failed bind ends the seeding of that database with a
    // SeedError.
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            throw SeedError(std::string("cannot bind a value: ") + sqlite3_errmsg(m_db));
    }

    sqlite3 *m_db;
    SqliteStatement m_statement;
    sqlite3_stmt *m_stmt = nullptr;
    // Count of parameters bound for the current row. SQLite parameters start at 1, so the
    // pre-increment binds the first one at 1.
    int m_index = 0;
};

class Database
{
public:
    // Opens or creates the file and starts one transaction that stays open until commit().
    explicit Database(const fs::path &file)
    {
        const std::string name = utf8FromPath(file);
        // The handle can be set even when opening fails, so its message is used. With no handle at
        // all, the message reports out of memory.
        if (openSqlite(name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, m_handle) != SQLITE_OK)
            throw SeedError("cannot create " + name + ": "
                            + (m_handle ? sqlite3_errmsg(m_handle.get()) : "out of memory"));
        m_db = m_handle.get();
        // A fresh file under a temporary name: no rollback journal needed, one
        // sync at the commit so the renamed file is complete on disk.
        exec("PRAGMA journal_mode=OFF");
        exec("PRAGMA synchronous=NORMAL");
        // All later inserts run inside this single transaction instead of each committing and
        // syncing on its own.
        exec("BEGIN");
    }

    void exec(const std::string &sql)
    {
        char *message = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            // The message from sqlite3_exec comes first and must be released with sqlite3_free.
            // The error text keeps only the first 60 characters of the SQL.
            const std::string text = message ? message : sqlite3_errmsg(m_db);
            sqlite3_free(message);
            throw SeedError("\"" + sql.substr(0, 60) + "\" failed: " + text);
        }
    }
    // Ends the transaction begun in the constructor. writeDatabaseFile calls it before the rename,
    // so a database that throws earlier is never committed.
    void commit() { exec("COMMIT"); }
    // A borrowed pointer for Statement. The Database must outlive every Statement built on it,
    // which the writers inside writeCompany do.
    sqlite3 *handle() const { return m_db; }

private:
    SqliteDatabase m_handle;
    sqlite3 *m_db = nullptr;
};

// ---------------------------------------------------------------- depreciation model

// Inflation adjustment coefficient of a year's quarter, in millionths; 0: the
// quarter was not adjusted.
std::int64_t adjustmentCoefficient(int year, int quarter, int entryYear)
{
    // 2023 ended with a one-off adjustment from the entry year's index.
    static const std::map<int, std::int64_t> toEndOf2023 = {
        {2014, 9712408}, {2015, 8941270}, {2016, 8012644}, {2017, 6874112}, {2018, 5212385},
        {2019, 4506119}, {2020, 3901744}, {2021, 2955310}, {2022, 1612903}, {2023, 1180552}};
    // The coefficients of the four quarters of 2024, in millionths.
    static constexpr std::int64_t quarters2024[] = {1146328, 1094157, 1062433, 1045871};
    // 2023 has only a year-end coefficient, and it depends on the entry year. Entry years missing
    // from the table get 0, meaning no adjustment.
    if (year == 2023 && quarter == 4) {
        const auto found = toEndOf2023.find(entryYear);
        return found == toEndOf2023.end() ? 0 : found->second;
    }
    // quarter must be 1..4.
    if (year == 2024)
        return quarters2024[quarter - 1];
    // Any other year, 2022 included, gets 0, so its after-adjustment values stay 0.
    return 0;
}

struct QuarterValues
{
    // onc values come before the adjustment and son values after it. Each Fark is son minus onc,
    // degArtFon is aktifFark - birikFark, and ayrilan is the quarter's depreciation, all in kuruş.
    // Quarters before the asset's entry stay all zero, and DemharWriter writes them as such.
    std::int64_t oncAktif = 0, sonAktif = 0, aktifFark = 0, degArtFon = 0;
    std::int64_t oncBirik = 0, sonBirik = 0, birikFark = 0, ayrilan = 0;
    // Both in millionths; amortOranE6 is the yearly rate divided by 4.
    std::int64_t amortOranE6 = 0, katsayiE6 = 0;
};

// One DEMHAR row: the four quarters of one asset in one year.
struct DemharRow
{
    std::string code;
    int year = 0;
    int kkeg = 0;
    std::array<QuarterValues, 4> quarter;
    bool nullDegArtFon = false; // DMHDEGARTFON1..4 left NULL
    bool nullAyrilan4 = false;  // DMHAYRILAN4 left NULL
};

struct Asset
{
    // The key of DEMKART, kept unique by the DEMKART_KOD index.
    std::string code;
    std::optional<std::string> description;
    std::int64_t rateE6 = 0; // yearly depreciation percentage
    Date entry;
    std::int64_t amount = 0; // entry amount as written on the card: amount / 10^amountDecimals
    // 2 for every card except DMB-0006, which has 7.
    int amountDecimals = 2;
    std::int64_t costKurus = 0;      // the same, in kuruş, for the depreciation rows
    int life = 0;                    // years
    std::optional<std::int64_t> end; // last year of depreciation
    int left = 0;                    // DMKCIKISFLAG
    int kkeg = 0;                    // DMHKKEGFLAG of its rows
};

// The DEMHAR rows of an asset for the years first..last (only those from its
// entry year on), quarter by quarter: adjust, then depreciate the adjusted value.
std::vector<DemharRow> depreciationRows(const Asset &asset, int first, int last)
{
    std::vector<DemharRow> rows;
    std::int64_t aktif = asset.costKurus;
    std::int64_t birik = 0;
    // An asset already on the books before the first written year starts with accumulated
    // depreciation of whole years at the yearly rate, capped at cost. For DMB-0001, yearly =
    // scaleRounded(1234567891, 100000) = 123456789, and one year lies before the first, so birik
    // starts at 123456789.
    if (asset.entry.year < first) {
        // rateE6 / 100 turns a percentage in millionths into a fraction in millionths: 10000000
        // (10 %) becomes 100000 (0.1).
        const std::int64_t yearly = scaleRounded(asset.costKurus, asset.rateE6 / 100);
        birik = std::min(asset.costKurus, yearly * (first - asset.entry.year));
    }
    // Years before the entry year get no row, and an asset entered after last gets none at all.
    for (int year = std::max(first, asset.entry.year); year <= last; ++year) {
        DemharRow row;
        row.code = asset.code;
        row.year = year;
        row.kkeg = asset.kkeg;
        for (int q = 1; q <= 4; ++q) {
            // Skipped quarters keep all their values at zero, and aktif and birik carry on
            // unchanged.
            if (year == asset.entry.year && q < asset.entry.quarter())
                continue; // not on the books yet
            QuarterValues &v = row.quarter[std::size_t(q - 1)];
            v.oncAktif = aktif;
            v.oncBirik = birik;
            v.katsayiE6 = adjustmentCoefficient(year, q, asset.entry.year);
            // DMB-0002, entered in month 12, falls in quarter 4 and in that quarter's last month,
            // so its fourth quarter keeps after-adjustment values of 0.
            if (year == asset.entry.year && q == asset.entry.quarter() && asset.entry.lastMonthOfQuarter())
                v.katsayiE6 = 0; // bought in the quarter's last month: adjusted from the next one
            std::int64_t baseAktif = aktif, baseBirik = birik;
            // Example with coefficient 1100000: aktif 1000000 and birik 200000 become 1100000 and
            // 220000. That gives aktifFark 100000, birikFark 20000 and degArtFon 80000. With
            // coefficient 0 these all stay 0, and depreciation is taken on the unadjusted values.
            if (v.katsayiE6 != 0) {
                v.sonAktif = scaleRounded(aktif, v.katsayiE6);
                v.sonBirik = scaleRounded(birik, v.katsayiE6);
                v.aktifFark = v.sonAktif - v.oncAktif;
                v.birikFark = v.sonBirik - v.oncBirik;
                v.degArtFon = v.aktifFark - v.birikFark;
                baseAktif = v.sonAktif;
                baseBirik = v.sonBirik;
            }
            // A yearly rate of 10000000 gives 2500000, and dividing by 100 gives 25000 millionths,
            // so each quarter takes 2.5 % of the adjusted cost.
            v.amortOranE6 = asset.rateE6 / 4;
            // Capped at the remaining book value, so accumulated depreciation never passes cost,
            // and kept from going below 0.
            v.ayrilan = std::max<std::int64_t>(
                0, std::min(baseAktif - baseBirik, scaleRounded(baseAktif, v.amortOranE6 / 100)));
            // The adjusted values carry into the next quarter and the next year. Each quarter's
            // oncAktif is the previous base, and oncBirik is the previous base plus its ayrilan.
            aktif = baseAktif;
            birik = baseBirik + v.ayrilan;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---------------------------------------------------------------- company data

struct AssetKind
{
    // The price range is in whole lira; generatedAsset multiplies the drawn price by 100 to get
    // kuruş.
    const char *name;
    int life;
    std::int64_t rateE6;
    std::int64_t minTl, maxTl;
    bool passengerCar;
};

// generatedAsset picks an entry by index, so adding or reordering entries changes every generated
// asset. Rates are percentages in millionths, such as 25000000 for 25 %. Only "Binek otomobil"
// sets passengerCar.
const AssetKind assetKinds[] = {
    {"Dizüstü bilgisayar", 4, 25000000, 18000, 65000, false},
    {"Masaüstü bilgisayar", 4, 25000000, 15000, 48000, false},
    {"Sunucu", 5, 20000000, 120000, 650000, false},
    {"Lazer yazıcı", 5, 20000000, 6500, 32000, false},
    {"Çalışma masası", 5, 20000000, 4500, 21000, false},
    {"Ofis koltuğu", 5, 20000000, 2800, 14500, false},
    {"Split klima", 5, 20000000, 19000, 56000, false},
    {"Akülü forklift", 8, 12500000, 420000, 1250000, false},
    {"Binek otomobil", 5, 20000000, 650000, 2400000, true},
    {"Kamyonet", 4, 25000000, 780000, 1650000, false},
    {"Dizel jeneratör", 10, 10000000, 240000, 980000, false},
    {"Vidalı kompresör", 10, 10000000, 85000, 410000, false},
    {"CNC torna tezgâhı", 10, 10000000, 1800000, 7400000, false},
    {"Güvenlik kamerası sistemi", 5, 20000000, 24000, 145000, false},
    {"Fotokopi makinesi", 5, 20000000, 38000, 160000, false},
    {"Çelik raf sistemi", 10, 10000000, 26000, 210000, false},
    {"Soğuk hava deposu", 15, 6660000, 950000, 4200000, false},
    {"İdari bina tadilatı", 50, 2000000, 1500000, 9800000, false},
    {"Muhasebe yazılımı lisansı", 3, 33330000, 42000, 260000, false},
    {"Güneş enerjisi paneli", 10, 10000000, 380000, 2600000, false},
    {"Paketleme makinesi", 10, 10000000, 540000, 3100000, false},
    {"IP telefon santrali", 5, 20000000, 32000, 118000, false},
    {"Ölçü ve kalibrasyon cihazı", 5, 20000000, 14000, 96000, false},
    {"Çay ocağı ekipmanı", 5, 20000000, 7500, 36000, false},
};

// Picked by index and appended to the description in parentheses; changing the list shifts all
// later draws.
const char *const locations[] = {
    "Merkez",         "İstanbul Şube",         "Ankara Depo",        "İzmir Şube",
    "Üretim Hattı 2", "Muhasebe Bölümü",       "Satış Ofisi",        "Gebze Fabrika",
    "Çorlu Depo",     "Bursa Bölge Müdürlüğü", "Ar-Ge Laboratuvarı",
};

// code is printed with three digits in the settings, the invoice numbers and FIRMALAR.
struct Company
{
    std::string database;
    int code = 1; // 001, 002 ...
    int fiscalYear = 2024;
    std::string title;
    // The number of generated assets written when no DEMHAR row count is asked for.
    int generatedAssets = 0; // default size
};

// The draws come in a fixed order: kind, location, two ages, month, day, price, the kuruş choice
// plus one draw when it holds, end, then left. Changing this order changes all later data of the
// company, including the invoices.
Asset generatedAsset(Random &random, int number, int fiscalYear)
{
    const AssetKind &kind = assetKinds[random.between(0, std::size(assetKinds) - 1)];
    Asset asset;
    char code[32];
    std::snprintf(code, sizeof code, "DMB-%04d", number);
    asset.code = code;
    asset.description = std::string(kind.name) + " (" + locations[random.between(0, std::size(locations) - 1)] + ")";
    asset.rateE6 = kind.rateE6;
    asset.life = kind.life;
    // More recent purchases than old ones.
    const int age = int(std::min(random.between(0, 9), random.between(0, 9)));
    // Entry years never fall below 2014, so any 2023 row finds its entry year in
    // adjustmentCoefficient's table. Braced initialisers evaluate left to right, so month is drawn
    // before day.
    asset.entry = Date{std::max(2014, fiscalYear - age), int(random.between(1, 12)), int(random.between(1, 28))};
    // 45678 lira becomes 4567800 kuruş.
    std::int64_t kurus = random.between(kind.minTl, kind.maxTl) * 100;
    if (random.chance(30))
        kurus += random.between(1, 99); // an invoice with kuruş
    else
        kurus -= kurus % 10000; // a round figure
    asset.costKurus = kurus;
    asset.amount = kurus;
    // chance(4) holds for 4 of the 100 outcomes; on every other outcome the card gets an end year,
    // and those cards keep DMKAMORTBITIS NULL.
    if (!random.chance(4))
        asset.end = asset.entry.year + kind.life - 1;
    asset.left = random.chance(6) ? 1 : 0;
    // Depreciation of passenger cars dearer than the legal limit is not deductible.
    asset.kkeg = kind.passengerCar && kurus > 79000000 ? 1 : 0;
    return asset;
}

// A life of 0 leaves end empty; callers change fields afterwards for the special cases.
Asset knownAsset(const char *code, const char *description, Date entry, std::int64_t costKurus, std::int64_t rateE6,
                 int life)
{
    Asset asset;
    asset.code = code;
    asset.description = description;
    asset.entry = entry;
    asset.costKurus = costKurus;
    asset.amount = costKurus;
    asset.rateE6 = rateE6;
    asset.life = life;
    if (life > 0)
        asset.end = entry.year + life - 1;
    return asset;
}

// The documented assets of VEZ_001_2024 and their rows.
void knownAssets(std::vector<Asset> &assets, std::vector<DemharRow> &rows)
{
    // Cards and rows are gathered in the order they will be written.
    auto add = [&](Asset asset, std::vector<DemharRow> assetRows) {
        assets.push_back(std::move(asset));
        rows.insert(rows.end(), assetRows.begin(), assetRows.end());
    };

    Asset a1 = knownAsset("DMB-0001", "Soğuk hava deposu soğutma ünitesi", {2022, 6, 15}, 1234567891, 10000000, 10);
    add(a1, depreciationRows(a1, 2023, 2024));

    Asset a2 = knownAsset("DMB-0002", "Endüstriyel bulaşık makinesi (Merkez)", {2024, 12, 16}, 84500000, 20000000, 5);
    add(a2, depreciationRows(a2, 2023, 2024));

    Asset a3 = knownAsset("DMB-0003", "Kamyonet (satıldı)", {2019, 4, 2}, 38500000, 25000000, 4);
    a3.left = 1;
    add(a3, depreciationRows(a3, 2023, 2024));

    Asset a4 = knownAsset("DMB-0004", "Binek otomobil (Genel Müdürlük)", {2023, 2, 20}, 145000000, 20000000, 5);
    std::vector<DemharRow> r4 = depreciationRows(a4, 2023, 2024);
    // Only the fiscal-year row, the last one, gets the flag; the earlier row keeps the asset's
    // kkeg of 0.
    r4.back().kkeg = 1;
    add(a4, r4);

    Asset a5 = knownAsset("DMB-0005", "Yangın algılama sistemi", {2021, 9, 1}, 9600000, 10000000, 10);
    a5.end.reset();
    std::vector<DemharRow> r5 = depreciationRows(a5, 2023, 2024);
    // Only the fiscal-year row is affected. LedgerTotals also leaves out this fourth-quarter
    // depreciation.
    r5.back().nullDegArtFon = true;
    r5.back().nullAyrilan4 = true;
    add(a5, r5);

    // Bought in euros: the card keeps the converted amount with all its digits.
    Asset a6 = knownAsset("DMB-0006", "İthal CNC işleme merkezi (EUR)", {2024, 3, 5}, 3841729658, 10000000, 10);
    // 384172965842175 with 7 decimals is 38417296.5842175. costKurus keeps only the kuruş part,
    // 3841729658, which the rows and totals use.
    a6.amount = 384172965842175;
    a6.amountDecimals = 7;
    add(a6, depreciationRows(a6, 2023, 2024));

    Asset a7 = knownAsset("DMB-0007", "İŞ GÜVENLİĞİ ÖLÇÜM ÇANTASI - ağır hizmet, çift sürgülü, ışıklı göstergeli",
                          {2020, 11, 11}, 1875000, 20000000, 5);
    add(a7, depreciationRows(a7, 2023, 2024));

    // Entered twice by mistake.
    Asset a8 = knownAsset("DMB-0008", "Çelik raf sistemi (Ankara Depo)", {2018, 5, 20}, 6400000, 10000000, 10);
    std::vector<DemharRow> r8 = depreciationRows(a8, 2023, 2024);
    // An exact copy of the fiscal-year row, so DEMHAR holds two identical rows for this asset.
    r8.push_back(r8.back());
    add(a8, r8);

    // Land is not depreciated.
    Asset a9 = knownAsset("DMB-0009", "Arsa - Gebze OSB", {2016, 8, 30}, 275000000, 0, 0);
    // end is 0 rather than NULL; with rate 0 and no rows, nothing is depreciated.
    a9.end = 0;
    add(a9, {});
}

// The known assets write 15 rows: two each for DMB-0001, -0003, -0004, -0005 and -0007, one each
// for DMB-0002 and -0006, three for DMB-0008 and none for DMB-0009. writeDemoInstance rejects a
// smaller nonzero count, so the two must change together.
constexpr long knownDemharRows = 15;

// ---------------------------------------------------------------- table writers

const char *const demharKinds[] = {"DMHDUZONCAKTIF", "DMHDUZSONAKTIF", "DMHAKTIFFARK", "DMHDEGARTFON", "DMHDUZONCBIRIK",
                                   "DMHDUZSONBIRIK", "DMHBIRIKFARK",   "DMHAYRILAN",   "DMHAMORTORAN", "DMHDUZKATSAYI"};

// Declared types are written the T-SQL way, such as decimal(28,9), nvarchar(80), datetime and
// tinyint, so that SQL Server column types can be taken from them.
void createCompanyTables(Database &db)
{
    db.exec(
        "CREATE TABLE DEMKART (DMKKOD varchar(40) NOT NULL, DMKCINSI varchar(80), DMKAMORTYUZDE decimal(28,9), "
        "DMKGIRTARIH datetime, DMKGIRTUTAR decimal(28,9), DMKAMORTSURE int, DMKAMORTBITIS int, DMKCIKISFLAG tinyint)");
    db.exec("CREATE UNIQUE INDEX DEMKART_KOD ON DEMKART (DMKKOD)");
    // Three key columns come first, then 40 value columns: each name in demharKinds with suffixes
    // 1..4, name by name. DemharWriter binds in exactly this order.
    std::string demhar = "CREATE TABLE DEMHAR (DMHDEMKOD varchar(40) NOT NULL, DMHYIL int, DMHKKEGFLAG tinyint";
    for (const char *kind : demharKinds)
        for (int q = 1; q <= 4; ++q)
            demhar += std::string(", ") + kind + std::to_string(q) + " decimal(28,9)";
    db.exec(demhar + ")");
    // Not unique, because DMB-0008 has two rows with the same code and year.
    db.exec("CREATE INDEX DEMHAR_DEMKOD ON DEMHAR (DMHDEMKOD, DMHYIL)");
    db.exec("CREATE TABLE SABITLER (SABITMODUL smallint NOT NULL, SABITKONU smallint NOT NULL, "
            "SABITDEGER nvarchar(250), SABITACIKLAMA nvarchar(100), PRIMARY KEY (SABITMODUL, SABITKONU))");
    db.exec("CREATE TABLE MUHHAR (MUHHARSIRANO int NOT NULL, MUHHARREFNO varchar(20), MUHHAREVRAKTAR datetime, "
            "MUHHAREVRAKNO varchar(20), MUHHARMUHKOD varchar(40), MUHHARACIKLAMA nvarchar(200), MUHHARBATIPI tinyint, "
            "MUHHARBELTUR varchar(10), MUHHARTUTAR decimal(28,9))");
}

class CardWriter
{
public:
    // The eight DEMKART columns are bound in declaration order.
    explicit CardWriter(Database &db) : m_insert(db.handle(), "INSERT INTO DEMKART VALUES (?,?,?,?,?,?,?,?)") {}

    void write(const Asset &a)
    {
        m_insert.text(a.code)
            .text(a.description)
            .millionths(a.rateE6)
            .text(a.entry.datetimeText())
            .decimal(a.amount, a.amountDecimals)
            .integer(std::int64_t(a.life))
            .integer(a.end)
            .integer(std::int64_t(a.left));
        m_insert.run();
    }

private:
    Statement m_insert;
};

class DemharWriter
{
public:
    // One placeholder per column, derived from demharKinds, so the statement and the table grow
    // together.
    explicit DemharWriter(Database &db) : m_insert(db.handle(), insertSql()) {}

    void write(const DemharRow &row)
    {
        m_insert.text(row.code).integer(std::int64_t(row.year)).integer(std::int64_t(row.kkeg));
        // Kind is the outer loop and quarter the inner one, matching the columns built in
        // createCompanyTables. Swapping the loops would put values into the wrong columns.
        for (std::size_t kind = 0; kind < std::size(demharKinds); ++kind) {
            for (std::size_t q = 0; q < 4; ++q) {
                const QuarterValues &v = row.quarter[q];
                // Index 3 is DMHDEGARTFON and index 7 is DMHAYRILAN. All four DMHDEGARTFON columns
                // become NULL, but only quarter 4 (q == 3) of DMHAYRILAN does.
                if ((kind == 3 && row.nullDegArtFon) || (kind == 7 && q == 3 && row.nullAyrilan4)) {
                    m_insert.null();
                    continue;
                }
                // Cases follow demharKinds: 0..7 are kuruş amounts, while 8 and the default, index
                // 9, are millionths.
                switch (kind) {
                case 0:
                    m_insert.amount(v.oncAktif);
                    break;
                case 1:
                    m_insert.amount(v.sonAktif);
                    break;
                case 2:
                    m_insert.amount(v.aktifFark);
                    break;
                case 3:
                    m_insert.amount(v.degArtFon);
                    break;
                case 4:
                    m_insert.amount(v.oncBirik);
                    break;
                case 5:
                    m_insert.amount(v.sonBirik);
                    break;
                case 6:
                    m_insert.amount(v.birikFark);
                    break;
                case 7:
                    m_insert.amount(v.ayrilan);
                    break;
                case 8:
                    m_insert.millionths(v.amortOranE6);
                    break;
                default:
                    m_insert.millionths(v.katsayiE6);
                    break;
                }
            }
        }
        m_insert.run();
    }

private:
    static std::string insertSql()
    {
        // 3 + 10 × 4 = 43 placeholders.
        std::string sql = "INSERT INTO DEMHAR VALUES (?,?,?";
        for (std::size_t i = 0; i < std::size(demharKinds) * 4; ++i)
            sql += ",?";
        return sql + ")";
    }

    Statement m_insert;
};

void insertSettings(Database &db, const Company &company)
{
    struct Setting
    {
        int module, subject;
        std::optional<std::string> value;
        const char *description;
    };
    char user[32];
    // Code 2 gives "002", which is built into the tax number and the user names.
    std::snprintf(user, sizeof user, "%03d", company.code);
    // The numeric codes 4, 5, 7 and 105, 120 tell a numeric comparison from a textual one.
    const Setting settings[] = {
        {1, 1, company.title, "Firma unvanı"},
        {1, 2, std::string("Kadıköy V.D. / 47") + user + "12905", "Vergi dairesi / vergi numarası"},
        {1, 3, std::to_string(company.fiscalYear), "Çalışma yılı"},
        {22, 4, "E", "EDefter kullanılıyor"},
        {22, 5, "AYLIK", "EDefter berat dönemi"},
        {22, 38, std::string("vezedefter") + user, "EDefter kullanıcı adı"},
        {22, 39, "Şifre.2024!", "EDefter şifre"},
        {22, 40, "C:\\EDefter\\Berat", "EDefter berat klasörü"},
        {22, 41, std::nullopt, "EDefter yedek klasörü"},
        {22, 105, std::to_string(company.fiscalYear) + "/12", "EDefter son gönderilen dönem"},
        {25, 7, "E", "EFatura kullanılıyor"},
        {25, 12, "TEMEL", "EFatura senaryosu"},
        {25, 40, std::string("vezefatura") + user, "EFatura kullanıcı adı"},
        {25, 41, "Ğüş.Fatura#7", "EFatura şifre"},
        {25, 42, "https://efatura.example.com.tr/ws", "EFatura servis adresi"},
        {25, 120, "urn:mail:defaultgb@ornek.com.tr", "EFatura gönderici birim etiketi"},
    };
    // The primary key on module and subject needs every pair in the list to differ, or run()
    // throws.
    Statement insert(db.handle(), "INSERT INTO SABITLER VALUES (?,?,?,?)");
    for (const Setting &s : settings) {
        insert.integer(std::int64_t(s.module))
            .integer(std::int64_t(s.subject))
            .text(s.value)
            .text(std::string(s.description));
        insert.run();
    }
}

class LedgerWriter
{
public:
    explicit LedgerWriter(Database &db) : m_insert(db.handle(), "INSERT INTO MUHHAR VALUES (?,?,?,?,?,?,?,?,?)") {}

    void line(const std::string &refNo, const Date &date, const std::string &voucher, const char *account,
              const std::string &text, int side, const char *kind, std::int64_t kurus)
    {
        // Line numbers start at 1 and rise across the whole ledger of one database, because
        // insertLedger uses a single writer.
        m_insert.integer(std::int64_t(++m_lineNo))
            .text(refNo)
            .text(date.datetimeText())
            .text(voucher)
            .text(std::string(account))
            .text(text)
            .integer(std::int64_t(side))
            .text(std::string(kind))
            .amount(kurus);
        m_insert.run();
    }

private:
    Statement m_insert;
    int m_lineNo = 0;
};

struct LedgerTotals
{
    // The sum of costKurus over every card written, known and generated.
    std::int64_t cost = 0;
    std::array<std::int64_t, 4> depreciation{}, assetDiff{}, accumulatedDiff{};

    // Only rows of the fiscal year count, so a duplicated row counts twice.
    void add(const DemharRow &row, int fiscalYear)
    {
        if (row.year != fiscalYear)
            return;
        for (std::size_t q = 0; q < 4; ++q) {
            // A fourth quarter written as NULL is left out, so the ledger matches the non-NULL
            // values of DMHAYRILAN4.
            if (!(q == 3 && row.nullAyrilan4))
                depreciation[q] += row.quarter[q].ayrilan;
            assetDiff[q] += row.quarter[q].aktifFark;
            accumulatedDiff[q] += row.quarter[q].birikFark;
        }
    }
};

// Stored in MUHHARBATIPI.
constexpr int debit = 1;
constexpr int credit = 2;

// Ledger lines: the opening voucher (reference: the previous year), the
// quarterly depreciation and adjustment vouchers (reference: the year) and
// sales invoices (reference: the invoice number).
void insertLedger(Database &db, const Company &company, const LedgerTotals &totals, Random &random, bool duplicateLine)
{
    const int year = company.fiscalYear;
    const std::string yearRef = std::to_string(year);
    LedgerWriter ledger(db);
    const std::int64_t cost = totals.cost;
    const auto &depreciation = totals.depreciation;
    const auto &assetDiff = totals.assetDiff;
    const auto &accumulatedDiff = totals.accumulatedDiff;

    // Both opening lines carry the total cost, so the voucher balances.
    const Date opening{year, 1, 1};
    const std::string openingNo = "ACL-" + yearRef + "-1";
    ledger.line(std::to_string(year - 1), opening, openingNo, "255.01.001", "Açılış fişi - demirbaşlar", debit, "ACL",
                cost);
    ledger.line(std::to_string(year - 1), opening, openingNo, "500.01.001", "Açılış fişi - sermaye", credit, "ACL",
                cost);

    for (int q = 1; q <= 4; ++q) {
        const std::size_t i = std::size_t(q - 1);
        const Date date = quarterEnd(year, q);
        const std::string quarter = std::to_string(q) + ". dönem";
        // Quarters without adjustment get no ENF voucher; that is all of 2022 and the first three
        // quarters of 2023. Each ENF voucher has four lines in two balanced pairs.
        if (assetDiff[i] != 0 || accumulatedDiff[i] != 0) {
            const std::string no = "ENF-" + yearRef + "-" + std::to_string(q);
            ledger.line(yearRef, date, no, "255.01.001", quarter + " enflasyon düzeltmesi - demirbaşlar", debit, "ENF",
                        assetDiff[i]);
            ledger.line(yearRef, date, no, "698.01.001", quarter + " enflasyon düzeltmesi - demirbaşlar", credit, "ENF",
                        assetDiff[i]);
            ledger.line(yearRef, date, no, "698.01.001", quarter + " enflasyon düzeltmesi - birikmiş amortismanlar",
                        debit, "ENF", accumulatedDiff[i]);
            ledger.line(yearRef, date, no, "257.01.001", quarter + " enflasyon düzeltmesi - birikmiş amortismanlar",
                        credit, "ENF", accumulatedDiff[i]);
        }
        const std::string no = "AMR-" + yearRef + "-" + std::to_string(q);
        // An AMR voucher is written every quarter, even when its amount is 0.
        ledger.line(yearRef, date, no, "770.01.001", quarter + " amortisman gideri", debit, "AMR", depreciation[i]);
        // Only VEZ_001_2024 passes true, which gives its fourth-quarter voucher one extra
        // identical debit line.
        if (duplicateLine && q == 4) // keyed in twice by mistake
            ledger.line(yearRef, date, no, "770.01.001", quarter + " amortisman gideri", debit, "AMR", depreciation[i]);
        ledger.line(yearRef, date, no, "257.01.001", quarter + " birikmiş amortisman", credit, "AMR", depreciation[i]);
    }

    static const char *const customers[] = {"Şahin Gıda Ltd. Şti.",   "Öztürk Yapı A.Ş.", "Çınar Market",
                                            "Güneydoğu Ticaret A.Ş.", "İlkay Kırtasiye",  "Doğuş Ambalaj Ltd. Şti."};
    // Twelve invoices, one per month. Their draws follow those of the generated assets, so a
    // different asset count also changes the invoices.
    for (int n = 1; n <= 12; ++n) {
        char no[32];
        // The tail is n × 7 + code in six digits: n = 3 with code 2 gives 000023.
        std::snprintf(no, sizeof no, "FT%04d%06d", year, n * 7 + company.code);
        const Date date{year, n, int(random.between(1, 28))};
        const std::int64_t net = random.between(250000, 48000000);
        // Integer division: net 250001 gives vat 50000. The customer line carries net + vat, so
        // the three lines balance.
        const std::int64_t vat = net / 5; // 20 %
        const std::string customer = customers[random.between(0, std::size(customers) - 1)];
        ledger.line(no, date, no, "120.01.001", "Satış faturası - " + customer, debit, "FAT", net + vat);
        ledger.line(no, date, no, "600.01.001", "Yurt içi satışlar - " + customer, credit, "FAT", net);
        ledger.line(no, date, no, "391.01.001", "Hesaplanan KDV %20", credit, "FAT", vat);
    }
}

// The ledger must come last, because it needs the totals of every row and continues the same
// random sequence.
void writeCompany(Database &db, const Company &company, long demharRows)
{
    createCompanyTables(db);
    // The offset is code × 7919 + year. For the seven databases it is 9943, 17862, 25781, 33700,
    // 41619, 9942 and 9941, so each gets its own data.
    Random random(0x5EED0000u + std::uint64_t(company.code) * 7919u + std::uint64_t(company.fiscalYear));

    std::vector<Asset> assets;
    std::vector<DemharRow> rows;
    // Only this database gets the documented assets and the duplicated ledger line.
    const bool withKnown = company.database == "VEZ_001_2024";
    if (withKnown)
        knownAssets(assets, rows);

    CardWriter cards(db);
    DemharWriter demhar(db);
    for (const Asset &asset : assets)
        cards.write(asset);
    for (const DemharRow &row : rows)
        demhar.write(row);

    // Only the sums of the fiscal year's rows are kept for the ledger, so that
    // a large size stays flat in memory.
    LedgerTotals totals;
    for (const Asset &asset : assets)
        totals.cost += asset.costKurus;
    for (const DemharRow &row : rows)
        totals.add(row, company.fiscalYear);

    // -1 means default size; otherwise it is the exact DEMHAR row count to reach.
    const long target = demharRows > 0 ? demharRows : -1;
    long written = long(rows.size());
    // Each generated asset yields at least one row, because its entry year never comes after the
    // fiscal year, so the loop ends once the target is reached.
    for (int n = 0; target < 0 ? n < company.generatedAssets : written < target; ++n) {
        const Asset asset = generatedAsset(random, 101 + n, company.fiscalYear);
        std::vector<DemharRow> assetRows = depreciationRows(asset, company.fiscalYear - 1, company.fiscalYear);
        // A generated asset has at most two rows, so trimming happens only when one row is still
        // needed. A target of 16 after 15 rows gives first = fiscal year, and only that row is
        // written. The card and its full cost are still written.
        if (target >= 0 && written + long(assetRows.size()) > target) // only its latest years that fit
            assetRows = depreciationRows(asset, company.fiscalYear - int(target - written) + 1, company.fiscalYear);
        cards.write(asset);
        totals.cost += asset.costKurus;
        for (const DemharRow &row : assetRows) {
            demhar.write(row);
            totals.add(row, company.fiscalYear);
        }
        written += long(assetRows.size());
    }

    // Settings draw no random numbers, so the ledger's draws continue straight from the assets'.
    insertSettings(db, company);
    insertLedger(db, company, totals, random, withKnown);
}

// ---------------------------------------------------------------- other databases

void writeMaster(Database &db, const std::vector<Company> &companies)
{
    db.exec("CREATE TABLE FIRMALAR (FIRMAKOD varchar(10) NOT NULL, FIRMAUNVAN nvarchar(100), DONEM int, "
            "VERITABANI varchar(128), AKTIF bit)");
    Statement insert(db.handle(), "INSERT INTO FIRMALAR VALUES (?,?,?,?,?)");
    // One FIRMALAR row per company database; AKTIF is 1 only for fiscal year 2024.
    for (const Company &c : companies) {
        char code[8];
        std::snprintf(code, sizeof code, "%03d", c.code);
        insert.text(std::string(code))
            .text(c.title)
            .integer(std::int64_t(c.fiscalYear))
            .text(c.database)
            .integer(std::int64_t(c.fiscalYear == 2024 ? 1 : 0));
        insert.run();
    }
}

void writeUsers(Database &db)
{
    db.exec("CREATE TABLE KULLANICILAR (KULLANICIKOD varchar(20) NOT NULL, ADSOYAD nvarchar(80), YETKI tinyint, "
            "SONGIRIS datetime)");
    // Fixed rows, one of them with SONGIRIS NULL.
    db.exec("INSERT INTO KULLANICILAR VALUES ('ADMIN','Sistem Yöneticisi',9,'2024-12-30 17:45:12.000'),"
            "('MUHASEBE1','Ayşe Çelik',5,'2024-12-27 09:02:41.000'),('MUHASEBE2','Oğuz Şimşek',5,NULL),"
            "('DENETIM','İç Denetim Birimi',1,'2024-11-04 14:20:00.000')");
}

void writeBranches(Database &db)
{
    db.exec("CREATE TABLE SUBELER (SUBEKOD smallint NOT NULL, SUBEADI nvarchar(60), IL nvarchar(30))");
    // Fixed rows with Turkish letters in the text columns.
    db.exec("INSERT INTO SUBELER VALUES (1,'Merkez','İstanbul'),(2,'Ankara Depo','Ankara'),"
            "(3,'İzmir Şube','İzmir'),(4,'Gebze Fabrika','Kocaeli'),(5,'Çorlu Depo','Tekirdağ')");
}

void writePersonnel(Database &db)
{
    db.exec("CREATE TABLE PERSONEL (SICILNO int NOT NULL, ADSOYAD nvarchar(80), BOLUM nvarchar(40), "
            "GIRISTARIHI date, MAAS decimal(18,2), AKTIF bit)");
    // Under SQLite's affinity rules, MAAS holds REAL values, an INTEGER (31500) and a NULL.
    db.exec("INSERT INTO PERSONEL VALUES (1001,'Gülşen Yıldız','Muhasebe','2015-03-02',48250.5,1),"
            "(1002,'Çağrı Öztürk','Depo','2019-07-15',31500,1),(1003,'İsmail Doğan','Satış','2021-01-11',39750.25,0),"
            "(1004,'Şule Ünal','İnsan Kaynakları','2023-09-04',NULL,1)");
}

// ---------------------------------------------------------------- files

// Builds one database under a temporary name and renames it into place, so a
// failure never leaves a half-written database behind.
template <typename Fill> void writeDatabaseFile(const fs::path &dir, const std::string &name, Fill fill)
{
    // The temporary name differs from the final one until the rename.
    const fs::path target = dir / pathFromUtf8(name + ".sqlite");
    const fs::path temporary = dir / pathFromUtf8(name + ".sqlite.part");
    std::error_code ec;
    // Removes a temporary file left by an earlier failed run so that SQLite creates a fresh
    // database; ec absorbs the not-found case.
    fs::remove(temporary, ec);
    try {
        {
            Database db(temporary);
            fill(db);
            db.commit();
        }
        // A journal left by an earlier file of this name would be replayed into the new one.
        for (const char *suffix : {".sqlite-journal", ".sqlite-wal", ".sqlite-shm"})
            fs::remove(dir / pathFromUtf8(name + suffix), ec);
        // rename replaces an existing file of the target name, so a rerun overwrites the previous
        // database in one step.
        fs::rename(temporary, target);
    } catch (const fs::filesystem_error &error) {
        fs::remove(temporary, ec);
        throw SeedError("database " + name + ": " + error.what());
    } catch (const SeedError &error) {
        fs::remove(temporary, ec);
        throw SeedError("database " + name + ": " + error.what());
    }
}

std::vector<Company> companies()
{
    // Fields in order: database, code, fiscal year, title and default generated assets. "VEZ ARSIV
    // 2022" keeps its blanks in the file name.
    return {
        {"VEZ_001_2024", 1, 2024, "Anadolu Gıda Sanayi ve Ticaret A.Ş.", 40},
        {"VEZ_002_2024", 2, 2024, "Ege Tekstil Konfeksiyon Ltd. Şti.", 33},
        {"VEZ_003_2024", 3, 2024, "Karadeniz İnşaat Taahhüt A.Ş.", 36},
        {"VEZ_004_2024", 4, 2024, "Çukurova Tarım Ürünleri Ltd. Şti.", 27},
        {"VEZ_005_2024", 5, 2024, "Boğaziçi Lojistik Hizmetleri A.Ş.", 45},
        {"VEZ_001_2023", 1, 2023, "Anadolu Gıda Sanayi ve Ticaret A.Ş.", 30},
        {"VEZ ARSIV 2022", 1, 2022, "Anadolu Gıda Sanayi ve Ticaret A.Ş.", 24},
    };
}

} // namespace

// Returns an empty string on success, else a message; errors derived from std::exception come back
// as that message.
std::string writeDemoInstance(const std::string &dataDir, long demharRows)
{
    if (dataDir.empty())
        return "no data folder given for the demo instance";
    if (demharRows < 0)
        return "the number of DEMHAR rows must not be negative";
    // 0 means default sizes; any other count must at least hold the 15 rows of the known assets.
    if (demharRows > 0 && demharRows < knownDemharRows)
        return "the demo needs at least " + std::to_string(knownDemharRows) + " DEMHAR rows";
    try {
        const fs::path dir = pathFromUtf8(dataDir);
        std::error_code ec;
        // ec serves only the message; whether the folder exists afterwards decides.
        fs::create_directories(dir, ec);
        if (!fs::is_directory(dir))
            return "cannot create the data folder " + dataDir + (ec ? ": " + ec.message() : std::string());

        const std::vector<Company> all = companies();
        for (const Company &company : all) {
            // Only VEZ_001_2024 gets the requested size; the others get 0 and use their default
            // counts.
            const long rows = company.database == "VEZ_001_2024" ? demharRows : 0;
            writeDatabaseFile(dir, company.database, [&](Database &db) { writeCompany(db, company, rows); });
        }
        // The master database is written after every company, from the same list.
        writeDatabaseFile(dir, "VEZ_MASTER", [&](Database &db) { writeMaster(db, all); });
        writeDatabaseFile(dir, "VEZ_MASTERV8", [&](Database &db) { writeUsers(db); });
        writeDatabaseFile(dir, "VEZ_MASTERSB", [&](Database &db) { writeBranches(db); });
        writeDatabaseFile(dir, "PERSONEL_TAKIP", [&](Database &db) { writePersonnel(db); });
        return {};
    } catch (const std::exception &error) {
        return error.what();
    }
}

} // namespace yorsabat::standin
