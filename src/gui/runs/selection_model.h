#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quirewell {

// One selected file and what is known of it.
struct SelectedFile {
    QString path;
    std::optional<int> page_count;  // when it could be read
    // What is wrong with it, in plain words ("Not a PDF file", "Has no
    // pages"); empty when it can be split.
    QString problem;
    bool password_needed = false;  // needs a password not yet given
    std::string password;          // UTF-8; never shown, logged or written
    bool decrypt = false;

    // Nothing is wrong with it, though its password may still be missing.
    bool splittable() const { return problem.isEmpty(); }
    // A split of it can start now: nothing wrong, no password missing.
    bool ready() const { return problem.isEmpty() && !password_needed; }
};

// The files the window has selected: one, or several for a queue, each with
// its page count, what is wrong with it and whether its password is still
// missing. It reads no file itself: the window checks each file (which may
// ask for a password) and fills in what it found.
class SelectionModel {
public:
    using Files = std::vector<SelectedFile>;

    // Selects `paths`, in order, none of them checked yet.
    void select(const QStringList& paths);

    bool empty() const { return files_.empty(); }
    std::size_t size() const { return files_.size(); }
    const Files& files() const { return files_; }
    SelectedFile& front() { return files_.front(); }
    const SelectedFile& front() const { return files_.front(); }
    Files::iterator begin() { return files_.begin(); }
    Files::iterator end() { return files_.end(); }
    Files::const_iterator begin() const { return files_.begin(); }
    Files::const_iterator end() const { return files_.end(); }

    // The files that can be split (a password may still be missing).
    int splittable() const;
    // The pages of those files, as far as their counts are known.
    int splittable_pages() const;
    // "<name>: <problem>" for each file that cannot be split, in order.
    QStringList problems() const;

private:
    Files files_;
};

}  // namespace quirewell
