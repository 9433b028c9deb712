// Lesson video notes: the owner digest against python3's hashlib, the record checks at their
// limits, saving and listing, importing, records that must never be written over, and a
// seeded mutation loop over stored files.
#include <gtest/gtest.h>

#include "velqa-base/json.hpp"
#include "velqa-player/notes.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace velqa::player {
namespace {

namespace fs = std::filesystem;

// Upper case matters: a later case passes this same id in lower case and expects no older key to
// be formed from it.
constexpr const char* kItem = "01HZX3K8Q4M5N6P7R8S9T0VWXY";
constexpr const char* kAccount = "01J0ABCDEFGHJKMNPQRSTVWXYZ";

// Works out the expected owner id apart from the C++ code: SHA-256 over a fixed prefix, a zero
// byte, the service, a zero byte, then 0x01 and the account, or a lone 0x00 without one. A null
// account travels as an empty argument, which Python takes as false. Both arguments stand between
// single quotes in a shell command, so neither may contain one.
std::string notes_python_digest(const std::string& service, const char* account) {
    const std::string script = std::string("import hashlib,sys; s=sys.argv[1].encode(); a=sys.argv[2].encode(); ") +
                               "print(hashlib.sha256(b'tarsu-lesson-notes-owner-v2\\x00'+s+b'\\x00'+" +
                               "((b'\\x01'+a) if a else b'\\x00')).hexdigest())";
    const std::string cmd = "python3 -c \"" + script + "\" '" + service + "' '" + (account ? account : "") + "'";
    FILE* p = popen(cmd.c_str(), "r");
    // An empty result never equals a real id, so a failed start shows up as a failed comparison.
    // The same happens when python3 cannot run and prints nothing.
    if (!p) return {};
    char buf[128] = {};
    // The digest is 64 hex digits and a newline, well inside the 127 bytes read here.
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    // Python's print ends the digest with a newline, which must go before the text can equal the
    // bare id.
    std::string out(buf, n);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(NotesOwner, DigestEqualsHashlibAndFormsAreChecked) {
    for (const char* account : {static_cast<const char*>(nullptr), kAccount}) {
        // The null pointer is turned into nullopt first, because a string_view must not be built
        // from a null char pointer.
        const auto id = lesson_notes_owner_id("tarsu-dev", account ? std::optional<std::string_view>(account) : std::nullopt);
        ASSERT_TRUE(id);
        EXPECT_EQ(*id, notes_python_digest("tarsu-dev", account));
    }
    EXPECT_NE(lesson_notes_owner_id("tarsu-dev", std::nullopt), lesson_notes_owner_id("tarsu-dev", kAccount));
    // Refused service names: empty, with a blank, with an underscore, and with a letter outside
    // ASCII. The two checks after this put the length limit at 64 characters.
    for (const char* service : {"", "tarsu dev", "tarsu_dev", "tarsù"}) EXPECT_FALSE(lesson_notes_owner_id(service, std::nullopt));
    EXPECT_TRUE(lesson_notes_owner_id(std::string(64, 'a'), std::nullopt));
    EXPECT_FALSE(lesson_notes_owner_id(std::string(65, 'a'), std::nullopt));
    // Each account id breaks the form in its own way: lower case, all zeros, a first digit of 8,
    // the letter I, and 25 characters instead of 26. In the ULID form 26 characters carry 130 bits
    // for a 128-bit value, so the first one cannot pass 7.
    for (const char* account : {"01j0abcdefghjkmnpqrstvwxyz", "00000000000000000000000000", "81J0ABCDEFGHJKMNPQRSTVWXYZ",
                                "01J0ABCDEFGHJKMNPQRSTVWXYI", "01J0ABCDEFGHJKMNPQRSTVWXY"})
        EXPECT_FALSE(lesson_notes_owner_id("tarsu-dev", account)) << account;
}

// The time is taken as ready JSON, not as a number, so that cases can put a boolean or a string in
// its place.
base::Json note(base::Json time, std::string text) {
    base::Json::Object o;
    o.emplace("time", std::move(time));
    o.emplace("text", std::move(text));
    return base::Json(std::move(o));
}

base::Json list_of(std::vector<base::Json> notes) { return base::Json(base::Json::Array(std::move(notes))); }

TEST(NotesRecords, ListsAreCheckedAtTheirLimits) {
    struct Case {
        const char* what;
        base::Json value;
        bool ok;
    };
    // Time and text are valid here, so only the additional entry can cause the refusal.
    base::Json::Object three;
    three.emplace("time", base::Json(1));
    three.emplace("text", base::Json("a"));
    three.emplace("extra", base::Json(true));
    std::vector<base::Json> many(kMaxNotes, note(base::Json(1), "a"));
    std::vector<base::Json> too_many = many;
    too_many.push_back(note(base::Json(1), "a"));
    // The time limit is 2^53 - 1, the end of the range in which a double holds each whole number
    // exactly; 2^53 is already refused.
    const Case cases[] = {
        {"empty", list_of({}), true},
        {"16,384 bytes of text", list_of({note(base::Json(0), std::string(16384, 'x'))}), true},
        {"16,385 bytes of text", list_of({note(base::Json(0), std::string(16385, 'x'))}), false},
        {"fractional time", list_of({note(base::Json(1.5), "a")}), true},
        {"the largest time", list_of({note(base::Json(9007199254740991ull), "a")}), true},
        {"a larger time", list_of({note(base::Json(9007199254740992ull), "a")}), false},
        {"negative time", list_of({note(base::Json(-1), "a")}), false},
        {"time true", list_of({note(base::Json(true), "a")}), false},
        {"time as text", list_of({note(base::Json("5"), "a")}), false},
        {"text as number", list_of({base::Json(base::Json::Object{{"time", base::Json(1)}, {"text", base::Json(5)}})}), false},
        {"a third entry", list_of({base::Json(three)}), false},
        {"10,000 notes", list_of(many), true},
        {"the 10,001st note", list_of(too_many), false},
        {"not a list", note(base::Json(1), "a"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(validate_lesson_notes(c.value).has_value(), c.ok) << c.what;
    // The whole list must stay below 1,048,545 bytes of compact JSON.
    std::vector<base::Json> big;
    // Two bytes are the brackets of an empty list.
    std::size_t bytes = 2;
    // A full note adds at most 16,021 bytes with its comma, so stopping within 20,000 of the limit
    // cannot overshoot it. With the limit at 1,048,545 the loop ends after 65 notes and 1,041,366
    // bytes.
    while (bytes < kNotesListBytesBelow - 20000) {
        big.push_back(note(base::Json(0), std::string(16000, 'x')));
        bytes = base::write_json(list_of(big)).size();
    }
    // What remains for the last note's text once its comma and 20 bytes of JSON frame are counted:
    // 1,048,544 - 1,041,366 - 21 = 7,157. That is below the 16,384 bytes allowed for one text, so
    // only the list limit is under test.
    const std::size_t left = kNotesListBytesBelow - 1 - bytes - std::string(",{\"text\":\"\",\"time\":0}").size();
    big.push_back(note(base::Json(0), std::string(left, 'y')));
    ASSERT_EQ(base::write_json(list_of(big)).size(), kNotesListBytesBelow - 1);
    EXPECT_TRUE(validate_lesson_notes(list_of(big)));
    // One more byte makes the list exactly as long as the limit, which is refused: the bound is
    // exclusive.
    big.back() = note(base::Json(0), std::string(left + 1, 'y'));
    EXPECT_FALSE(validate_lesson_notes(list_of(big)));
}

// A fresh directory for one test, removed with everything in it at the end of the scope. The notes
// file itself is not created, so a test starts with nothing stored.
struct NotesDir {
    fs::path dir;
    NotesDir() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/player-notes-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~NotesDir() { fs::remove_all(dir); }
    fs::path file() const { return dir / "lesson-notes.json"; }
    // The temporary stream replaces the old content and closes at the end of the statement, so the
    // bytes are in the file before the next call reads it.
    void write(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
    // A file that does not exist reads as an empty string.
    std::string read() const {
        std::ifstream in(file(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// The id with the account is the owner, the one without it the anonymous owner. As they differ,
// the anonymous record can serve as an import source.
NotesContext signed_in_context() {
    return {7, *lesson_notes_owner_id("tarsu-dev", kAccount), *lesson_notes_owner_id("tarsu-dev", std::nullopt), kItem};
}

TEST(NotesColumn, SavesListsAndRefusesToOverwriteWhatItCannotRead) {
    NotesDir d;
    NotesStore store(d.file());
    const NotesContext c = signed_in_context();
    ASSERT_TRUE(notes_context_acceptable(c));
    LessonNotes notes(&store, c, kItem, 0);
    notes.refresh();
    // A file that does not exist counts as no notes, not as an unreadable record.
    EXPECT_EQ(notes.history(), "");
    notes.draft = "  \n\t ";
    EXPECT_FALSE(notes.save(3));  // only blanks: nothing
    EXPECT_FALSE(fs::exists(d.file()));
    notes.draft = "  Pháo đầu, Mã đối  \n";
    EXPECT_TRUE(notes.save(3725.4));  // the first note, nothing stored yet
    EXPECT_EQ(notes.draft, "");
    // 3725.4 s is 62 * 60 + 5 with the fraction dropped; minutes run past 59 instead of turning
    // into hours. The blanks around the draft are gone.
    EXPECT_EQ(notes.history(), "62:05  Pháo đầu, Mã đối\n\n");
    notes.draft = "x";
    // A time that is not a number does not cost the person the note: it is listed at 00:00.
    EXPECT_TRUE(notes.save(std::nan("")));
    EXPECT_EQ(notes.history(), "62:05  Pháo đầu, Mã đối\n\n00:00  x\n\n");
    struct stat st{};
    ASSERT_EQ(stat(d.file().c_str(), &st), 0);
    // Only the file's owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The last argument picks the stored form: false for the object with "schema" and "notes",
    // true for the bare list under an older key.
    const auto record = read_lesson_notes(&store, notes.key(), false);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->size(), 2u);

    // Records that are not readable block saving; the file stays byte for byte.
    const std::string key = notes.key();
    // All of these are well-formed JSON, so it is the record check that refuses them and not the
    // parser.
    const std::string bad_records[] = {
        R"({"schema":2,"notes":[],"more":1})",
        R"({"schema":1,"notes":[]})",
        R"({"schema":2,"notes":[{"time":true,"text":"a"}]})",
        R"({"schema":2,"notes":[{"time":-1,"text":"a"}]})",
        R"({"schema":2,"notes":[{"time":9007199254740992,"text":"a"}]})",
    };
    for (const std::string& bad : bad_records) {
        const std::string file = "{\"" + key + "\":" + bad + "}";
        d.write(file);
        notes.draft = "kept";
        EXPECT_FALSE(notes.save(1)) << bad;
        // The message takes the place of the list while the draft stays, so the typed text
        // survives a refused save.
        EXPECT_EQ(notes.history(), kNotesUnreadable) << bad;
        EXPECT_EQ(notes.draft, "kept");
        EXPECT_EQ(d.read(), file) << bad;
    }
    d.write("{not json");
    EXPECT_FALSE(notes.save(1));
    EXPECT_EQ(d.read(), "{not json");

    // Over the limit: refused with its own text, nothing written.
    std::string full = "{\"" + key + "\":{\"notes\":[";
    // Exactly the allowed number of notes, so the stored record is still readable and the new note
    // alone goes over. At 22 bytes each the list is far below the byte limit, which leaves the
    // count as the reason.
    for (std::size_t i = 0; i < kMaxNotes; ++i) full += std::string(i ? "," : "") + R"({"text":"a","time":1})";
    full += "],\"schema\":2}}";
    d.write(full);
    notes.draft = "one more";
    EXPECT_FALSE(notes.save(1));
    EXPECT_EQ(notes.history(), kNotesOverLimit);
    EXPECT_EQ(d.read(), full);
}

TEST(NotesColumn, ImportsAskAndAddNothingTwice) {
    NotesDir d;
    NotesStore store(d.file());
    const NotesContext c = signed_in_context();
    const std::string mine = current_notes_key(c.owner, kItem), anonymous = current_notes_key(c.anonymous_owner, kItem);
    const std::string legacy = legacy_notes_key(kItem, 3);
    // Three records for one lesson: the anonymous one with "a" twice, an older bare list, and the
    // account's own with "a" once.
    d.write("{\"" + anonymous + R"(":{"schema":2,"notes":[{"time":5,"text":"a"},{"time":5,"text":"a"},{"time":9,"text":"b"}]},)" +
            "\"" + legacy + R"(":[{"time":1,"text":"cũ"}],)" + "\"" + mine + R"(":{"schema":2,"notes":[{"time":5,"text":"a"}]}})");
    LessonNotes notes(&store, c, kItem, 3);
    // The account's own record is not a source; the anonymous one comes before the older list.
    ASSERT_EQ(notes.sources().size(), 2u);
    EXPECT_EQ(notes.sources()[0].key, anonymous);
    EXPECT_EQ(notes.sources()[1].key, legacy);
    EXPECT_TRUE(notes.sources()[1].legacy);

    notes.begin_import();
    ASSERT_EQ(notes.question(), 3u);  // the anonymous record's three notes
    notes.answer_import(true);
    ASSERT_EQ(notes.question(), 1u);  // then the older list
    notes.answer_import(false);       // "Hủy": skipped
    EXPECT_FALSE(notes.question());
    // Twice in the source, once in the record: added once; "b" added.
    EXPECT_EQ(*read_lesson_notes(&store, mine, false),
              (NotesList{{5, "a"}, {5, "a"}, {9, "b"}}));
    // A declined source is not remembered: the older list can be accepted this time. Its note goes
    // to the end although its time is the earliest, since imports append and do not sort.
    notes.begin_import();
    notes.answer_import(true);
    notes.answer_import(true);
    EXPECT_EQ(*read_lesson_notes(&store, mine, false), (NotesList{{5, "a"}, {5, "a"}, {9, "b"}, {1, "cũ"}}));
    const std::string after = d.read();
    notes.begin_import();  // again: nothing new
    notes.answer_import(true);
    notes.answer_import(true);
    EXPECT_EQ(*read_lesson_notes(&store, mine, false), (NotesList{{5, "a"}, {5, "a"}, {9, "b"}, {1, "cũ"}}));
    EXPECT_EQ(notes.history(), "00:05  a\n\n00:05  a\n\n00:09  b\n\n00:01  cũ\n\n");
    // The sources are never changed.
    EXPECT_EQ(*read_lesson_notes(&store, anonymous, false), (NotesList{{5, "a"}, {5, "a"}, {9, "b"}}));
    EXPECT_EQ(*read_lesson_notes(&store, legacy, true), (NotesList{{1, "cũ"}}));

    // An unreadable source ends the import with its own text.
    d.write("{\"" + anonymous + R"(":{"schema":3,"notes":[]}})");
    // The same object meets the changed file, so the sources are read when the import begins and
    // not kept from construction.
    notes.begin_import();
    EXPECT_FALSE(notes.question());
    EXPECT_EQ(notes.history(), kNotesSourceUnreadable);

    // Signed out the two owners are one: no source from the anonymous key, none without a number.
    NotesContext out = c;
    out.owner = out.anonymous_owner;
    EXPECT_TRUE(LessonNotes(&store, out, kItem, 0).sources().empty());
    EXPECT_EQ(LessonNotes(&store, out, "01hzx3k8q4m5n6p7r8s9t0vwxy", 3).sources().size(), 0u)
        << "an item id that is not canonical has no older key";
}

// Stored files mutated byte by byte: each is read or refused, never crashes, and a refused
// file is never written over. Both outcomes must occur.
TEST(NotesColumn, SeededMutationsOfTheStoredFile) {
    NotesDir d;
    NotesStore store(d.file());
    const NotesContext c = signed_in_context();
    const std::string key = current_notes_key(c.owner, kItem);
    const std::string base = "{\"" + key +
                             R"(":{"schema":2,"notes":[{"time":12.5,"text":"Xe chiếu"},{"time":61,"text":"Pháo \"đầu\""}]}})";
    // A fixed seed and plain remainders, without library distributions, give the same edits on
    // each platform.
    std::mt19937 rng(171);
    // JSON's punctuation, digits, the letters of true, false and null, and the two UTF-8 bytes of
    // "á" as separate choices, so an edit can leave a broken character.
    const std::string alphabet = "{}[]\":,0123456789.-eEtrufalsn \\x\xC3\xA1";
    std::size_t accepted = 0, refused = 0;
    for (int round = 0; round < 400; ++round) {
        std::string text = base;
        const int edits = 1 + int(rng() % 3);
        for (int e = 0; e < edits; ++e) {
            // At most three bytes are erased from a much longer text, so the size is never zero
            // here.
            const std::size_t at = rng() % text.size();
            switch (rng() % 3) {
                case 0: text[at] = alphabet[rng() % alphabet.size()]; break;
                case 1: text.erase(at, 1); break;
                default: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
            }
        }
        d.write(text);
        // A new object each round, so no message or draft from the round before plays a part.
        LessonNotes notes(&store, c, kItem, 0);
        notes.draft = "mới";
        if (notes.save(2)) {
            ++accepted;
            // A successful save must leave a record that passes the reader's own checks.
            EXPECT_TRUE(read_lesson_notes(&store, key, false)) << text;
        } else {
            ++refused;
            EXPECT_EQ(d.read(), text);
        }
    }
    EXPECT_GT(accepted, 20u);
    EXPECT_GT(refused, 20u);
}

}  // namespace
}  // namespace velqa::player
