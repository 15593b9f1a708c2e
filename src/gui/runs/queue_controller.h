#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>
#include <vector>

#include "quirewell/split_plan.h"
#include "quirewell/split_result.h"
#include "runs/selection_model.h"

namespace quirewell {

class RunController;

// One file of a queued run, and how it went.
struct QueueItem {
    enum class State {
        Waiting,     // its turn has not come
        Running,     // being split now
        Split,       // written whole
        Failed,      // not split, or failed part-way, for a reason of its own
        Stopped,     // stopped part-way by Stop
        NotReached,  // the queue was stopped before its turn
    };

    SelectedFile file;
    QString output_dir;
    // Files of an earlier split of this document found in output_dir, and
    // whether they are all page files.
    QStringList earlier;
    bool earlier_only_pages = true;
    // Replace was answered: `earlier` goes when this file's own run starts.
    bool replace_earlier = false;
    State state = State::Waiting;
    // How it went, for people: "12 files in report_split", "failed: ...".
    QString outcome;
};

// The queued run of several files, one after the other with the same plan,
// each into a folder of its own, through the window's RunController. It owns
// the files of the queue and how each went; the window asks the questions
// and shows the end.
//
// A queue is planned (plan()), its earlier splits settled (use_new_folders()
// or replace_earlier()), and started (start()); it then goes from file to
// file until finished(). The earlier files in a folder are removed only when
// that folder's own file starts, so a file the queue never reaches keeps
// them; no file is removed or started whose split would replace or remove
// its own input.
//
// While running() the runs of the RunController are the queue's: whoever
// follows its signals hands their ends to run_finished(), run_stopped() and
// run_failed().
class QueueController : public QObject {
    Q_OBJECT

public:
    explicit QueueController(RunController* runs, QObject* parent = nullptr);

    // Plans `files` for `options`, each into "<name>_split" beside it or,
    // when `parent` is not empty, under `parent`; a file whose folder
    // another file of the queue already has gets "<folder> (2)", "(3)"...
    // Finds the earlier splits in those folders. Ignored while running.
    void plan(const std::vector<SelectedFile>& files, const QString& parent, const PlanOptions& options);

    const std::vector<QueueItem>& items() const { return items_; }
    // The parent folder planned with; "" for beside each file.
    const QString& parent() const { return parent_; }
    bool running() const { return running_; }
    // The file being split, while running.
    std::size_t current() const { return current_; }
    // The pages of the files that will be split.
    int total_pages() const { return total_pages_; }

    // The items whose folder holds files of an earlier split.
    std::vector<std::size_t> with_earlier_split() const;
    // Each of those splits into a new folder beside its own, which neither
    // exists nor is another file's folder in the queue.
    void use_new_folders();
    // Each of those removes its earlier files when its own run starts.
    void replace_earlier();

    // A file that the split of an item would write or remove, and that is
    // that item's input itself (a hard or symbolic link to it).
    struct InputClash {
        std::size_t item = 0;
        QString name;  // in the item's output_dir
    };
    std::optional<InputClash> input_clash() const;

    // Starts the first file that can be split; the queue then goes on by
    // itself until finished(). Ignored while running or when not planned.
    void start();
    // Stop: the current file ends before its next page and no later file
    // starts; even a file that ends whole then ends the queue.
    void request_stop();
    // The window stopped the run and waited for it (it is closing): the
    // queue ends now, without finished().
    void abandon();

    // The percentage of the whole queue when the current file is at `percent`.
    int overall_percent(int percent) const;

    // The ends of the current file's run, from the RunController.
    void run_finished(const SplitResult& result);
    void run_stopped(int pages_written, int total_pages);
    void run_failed(const QString& message, int pages_written);

signals:
    // The file items()[index] started.
    void item_started(std::size_t index);
    // The queue ended: every file done, or ended by Stop (`stopped`).
    // items() says how each went.
    void finished(bool stopped);

private:
    // The names the split of `item` will write, when known before it runs.
    QStringList planned_names(const QueueItem& item) const;
    // Starts the next file that can be split, passing over (each with its
    // reason) those that cannot; finishes the queue when none is left.
    void start_next();
    void item_ended(QueueItem::State state, const QString& outcome, bool stopped);
    void finish(bool stopped);

    RunController* const runs_;
    std::vector<QueueItem> items_;
    QString parent_;
    PlanOptions options_;
    std::size_t current_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    int pages_before_ = 0;  // pages of the files done before the current one
    int total_pages_ = 0;
};

}  // namespace quirewell
