// Sources that need a password: opened with the password given, and split into
// page files that need the same password, unless asked to write them plain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf_builder.h"
#include "pdf_json.h"
#include "quirewell/pdf_splitter.h"
#include "quirewell/split_error.h"
#include "temp_dir.h"

namespace quirewell {
namespace {

// qpdf's report on a file's encryption, opened with `password` ("" when it
// cannot be opened with it).
std::string show_encryption(const std::string& path, const std::string& password) {
    std::string out;
    // The password goes to qpdf on standard input, which --password-file=- reads. Passing it as an
    // argument of printf '%s\n', not as the format, keeps a percent sign or backslash in it
    // literal.
    const std::string command = "printf '%s\\n' " + test::shell_quote(password) +
                                " | qpdf --show-encryption --password-file=- " + test::shell_quote(path);
    // A pipeline's exit status is that of its last command, so a zero here means qpdf itself
    // opened the file.
    return test::run_command({"sh", "-c", command}, &out) == 0 ? out : std::string();
}

// True only when qpdf exits with 0, meaning the file does not open with an empty password. An
// encrypted file whose user password is empty gives false, just as a plain one does.
bool needs_password(const std::string& path) {
    return test::run_command({"qpdf", "--requires-password", path}) == 0;
}

// Writes a two-page PDF and locks it with qpdf. `qpdf_args` holds what follows --encrypt: user
// password, owner password, key length, then options. `name` must differ from "plain.pdf", since
// that file is qpdf's input in the same directory.
std::string encrypt(const test::TempDir& tmp, const std::string& name,
                    const std::vector<std::string>& qpdf_args) {
    const std::string plain = tmp.file("plain.pdf");
    test::write_simple_pdf(plain, 2);
    const std::string locked = tmp.file(name);
    // The RC4 and 128-bit cases need --allow-weak-crypto, as qpdf objects to writing such files
    // without it.
    std::vector<std::string> args{"qpdf", "--allow-weak-crypto", "--encrypt"};
    args.insert(args.end(), qpdf_args.begin(), qpdf_args.end());
    // The "--" ends the encryption options; without it qpdf would take the file names as more of
    // them.
    args.insert(args.end(), {"--", plain, locked});
    if (test::run_command(args) != 0) throw std::runtime_error("qpdf could not encrypt");
    return locked;
}

TEST(Password, PagesOpenWithThePasswordTypedAndNotWithout) {
    struct Case {
        // Also the name of the input file, and what the printing check below compares with.
        std::string name;
        std::vector<std::string> encryption;  // qpdf --encrypt arguments
        std::string typed;
    };
    // Spelled as UTF-8 bytes, the encoding AES-256 passwords use, so the source file's own
    // encoding does not matter.
    const std::string non_ascii = "p\xC3\xA4sswort\xE2\x82\xAC";  // "pässwort€"
    const std::vector<Case> cases = {
        {"rc4-40", {"user", "owner", "40"}, "user"},
        {"rc4-128", {"user", "owner", "128", "--use-aes=n"}, "user"},
        {"aes-128", {"user", "owner", "128", "--use-aes=y"}, "user"},
        {"aes-256", {"user", "owner", "256"}, "user"},
        {"owner-typed", {"user", "owner", "256"}, "owner"},
        {"non-ascii", {non_ascii, "owner", "256"}, non_ascii},
        {"no-printing", {"user", "owner", "256", "--print=none"}, "user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps one case's pages out of the next one's "out".
        test::TempDir tmp;
        const std::string input = encrypt(tmp, c.name + ".pdf", c.encryption);
        EXPECT_EQ(count_pdf_pages(input, c.typed), 2);

        SplitOptions options;
        options.password = c.typed;
        const SplitResult result = split_pdf_file(input, tmp.file("out"), {}, options);

        ASSERT_EQ(result.created_files.size(), 2u);
        for (const auto& page : result.created_files) {
            EXPECT_TRUE(needs_password(page)) << page;
            const std::string report = show_encryption(page, c.typed);
            // Expected for each case, so an rc4-40 source must also give AES-256 pages. An empty
            // report fails here too, which proves that qpdf opens the page with the typed
            // password.
            EXPECT_NE(report.find("R = 6"), std::string::npos) << report;  // AES-256
            EXPECT_EQ(count_pdf_pages(page, c.typed), 1);
            // Compares two booleans, so it checks both directions: the permission must be missing
            // for no-printing and present for the other cases.
            EXPECT_EQ(report.find("print low resolution: allowed") == std::string::npos,
                      c.name == "no-printing")
                << report;
        }
    }
}

TEST(Password, MissingOrWrongPasswordFailsBeforeAnyPageIsWritten) {
    test::TempDir tmp;
    const std::string input = encrypt(tmp, "locked.pdf", {"user", "owner", "256"});
    struct Case {
        std::string password;
        SplitError::Kind kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"", SplitError::Kind::PasswordProtected, "locked.pdf needs a password to open"},
        {"wrong", SplitError::Kind::WrongPassword, "The password does not open locked.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        SplitOptions options;
        options.password = c.password;
        try {
            // Success reaches FAIL, which returns from the whole test, so the remaining cases are
            // not run.
            split_pdf_file(input, tmp.file("out"), {}, options);
            FAIL() << "expected a failure";
        } catch (const SplitError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_STREQ(e.what(), c.message.c_str());
            EXPECT_EQ(std::string(e.what()).find("wrong"), std::string::npos)
                << "the password is never shown";
        }
        // Counting pages must fail with the same kind of error as splitting.
        try {
            count_pdf_pages(input, c.password);
            FAIL() << "expected a failure";
        } catch (const SplitError& e) {
            EXPECT_EQ(e.kind(), c.kind);
        }
    }
    // is_empty throws when the path does not exist, so the failed splits must also have left the
    // output directory in place.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.file("out")));
}

// With AES-256 an empty owner password opens the file for anyone, whatever
// its user password, as in qpdf and poppler (MuPDF alone, like Acrobat, asks
// for a password): such a file splits without one, into plain pages read
// with the key the empty password unlocks.
TEST(Password, AnEmptyOwnerPasswordOpensTheFileWithoutOne) {
    for (const std::string revision : {"6", "5"}) {
        SCOPED_TRACE(revision);
        test::TempDir tmp;
        std::vector<std::string> encryption{"secret", "", "256", "--allow-insecure"};
        // qpdf writes revision 6 for 256-bit keys unless told otherwise, so only the "5" round
        // needs the extra flag.
        if (revision == "5") encryption.push_back("--force-R5");
        const std::string input = encrypt(tmp, "open.pdf", encryption);
        // Confirms the setup first: the empty password opens the input, and the revision is the
        // one meant.
        ASSERT_NE(show_encryption(input, "").find("R = " + revision), std::string::npos);

        EXPECT_EQ(count_pdf_pages(input), 2);
        const SplitResult result = split_pdf_file(input, tmp.file("out"));
        // Must stop the test on a mismatch, because the checks below index both pages.
        ASSERT_EQ(result.created_files.size(), 2u);
        EXPECT_TRUE(result.warnings.empty());
        EXPECT_FALSE(test::PdfJson(result.created_files[0]).encrypted());
        // Page 2 draws the square of side 10 + 7.
        EXPECT_NE(test::read_uncompressed(result.created_files[1]).find("10 10 17 17 re f"),
                  std::string::npos);
    }
}

TEST(Password, DecryptWritesPlainPages) {
    test::TempDir tmp;
    const std::string input = encrypt(tmp, "locked.pdf", {"user", "owner", "256"});
    SplitOptions options;
    options.password = "user";
    options.decrypt = true;
    const SplitResult result = split_pdf_file(input, tmp.file("out"), {}, options);
    ASSERT_EQ(result.created_files.size(), 2u);
    for (const auto& page : result.created_files) {
        EXPECT_FALSE(needs_password(page));
        // Stricter than the check above, which a page encrypted with an empty user password would
        // also pass.
        EXPECT_FALSE(test::PdfJson(page).encrypted());
    }
}

}  // namespace
}  // namespace quirewell
