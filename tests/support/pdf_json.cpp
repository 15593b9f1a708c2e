/*
 * Runs the qpdf command-line tool through a shell pipe and turns its output into data that tests
 * can inspect. The constructor parses qpdf's JSON once and keeps the object table; later lookups
 * read that table and start no process. References are followed by resolve(), on which the page
 * and annotation walks rely.
 */
#include "pdf_json.h"

#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

namespace quirewell::test {

namespace {

// Gives resolve() something with static lifetime to return by reference when an object is missing.
const nlohmann::json kNull;

}  // namespace

std::string shell_quote(const std::string& arg) {
    std::string quoted = "'";
    // A single quote can't be escaped inside single quotes, so it closes the word, adds \' and
    // reopens: it's becomes 'it'\''s'.
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int run_command(const std::vector<std::string>& args, std::string* output) {
    std::string command;
    for (const auto& arg : args) command += shell_quote(arg) + " ";
    command += output ? "2>/dev/null" : ">/dev/null 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (output) output->append(buffer, n);
    const int status = pclose(pipe);
    // A command ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_uncompressed(const std::string& path) {
    std::string out;
    const int status = run_command({"qpdf", "--stream-data=uncompress", path, "-"}, &out);
    // qpdf exits with 3 when it succeeded with warnings, so the output is still usable.
    if (status != 0 && status != 3) throw std::runtime_error("qpdf cannot read " + path);
    return out;
}

PdfJson::PdfJson(const std::string& path, const std::string& password) {
    std::vector<std::string> args{"qpdf", "--json=2", "--json-key=qpdf", "--json-key=encrypt"};
    if (!password.empty()) args.push_back("--password=" + password);
    args.push_back(path);
    std::string out;
    const int status = run_command(args, &out);
    if (status != 0 && status != 3) throw std::runtime_error("qpdf cannot read " + path);
    const auto json = nlohmann::json::parse(out);
    // Element 0 holds header data; element 1 maps keys such as "obj:4 0 R" and "trailer" to
    // objects.
    objects_ = json.at("qpdf").at(1);
    encrypted_ = json.at("encrypt").value("encrypted", false);
}

const nlohmann::json& PdfJson::resolve(const nlohmann::json& value) const {
    if (!value.is_string()) return value;
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() < 5 || text.compare(text.size() - 2, 2, " R") != 0) return value;
    const auto it = objects_.find("obj:" + text);
    if (it == objects_.end()) return kNull;
    if (it->contains("stream")) return it->at("stream").at("dict");
    return it->at("value");
}

const nlohmann::json& PdfJson::trailer() const { return objects_.at("trailer").at("value"); }

const nlohmann::json& PdfJson::root() const { return resolve(trailer().at("/Root")); }

std::vector<nlohmann::json> PdfJson::pages() const {
    std::vector<nlohmann::json> result;
    std::vector<nlohmann::json> stack{resolve(root().at("/Pages"))};
    while (!stack.empty()) {
        nlohmann::json node = stack.back();
        stack.pop_back();
        if (node.value("/Type", "") == "/Page") {
            result.push_back(node);
            continue;
        }
        // The copy is needed: resolve() may return its own argument, here a temporary that dies
        // with this statement.
        const nlohmann::json kids = resolve(node.value("/Kids", nlohmann::json::array()));
        // Pushed in reverse so the first kid is popped first: [A, B] pushes B, then A, keeping
        // page order.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(resolve(*it));
    }
    return result;
}

std::vector<nlohmann::json> PdfJson::annotations(const nlohmann::json& page) const {
    std::vector<nlohmann::json> result;
    if (!page.contains("/Annots")) return result;
    for (const auto& annot : resolve(page.at("/Annots"))) result.push_back(resolve(annot));
    return result;
}

}  // namespace quirewell::test
