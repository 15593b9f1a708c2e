#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "strip/thumbnail_renderer.h"

class QThread;

namespace quirewell {

// Draws the thumbnails of one file on worker threads and keeps them, for the
// page strip. Everything here runs on the GUI thread and never waits for a
// worker: work goes out as queued calls, one page per idle worker, and comes
// back the same way, so a worker has at most one page in hand and a new wish
// (the strip scrolled) replaces the old one at once. Showing another file
// stops the pages being drawn for the old one.
//
// Thumbnails are kept by their bytes, up to kCacheBytes, the least recently
// used going first; a page that could not be drawn keeps its reason instead.
// A page that took longer than its time limit (as on a machine busy with
// other work) is tried again when no other wanted page is left to draw, up
// to kSlowTries tries in all, and shows its picture once one succeeds.
class ThumbnailLoader : public QObject {
    Q_OBJECT

public:
    static constexpr int kCacheBytes = 64 << 20;
    static constexpr int kSlowTries = 3;

    // `threads` workers, each with a renderer from `renderers`.
    explicit ThumbnailLoader(ThumbnailRendererFactory renderers, int threads = 2, QObject* parent = nullptr);
    // Stops the page being drawn and waits for the workers to end.
    ~ThumbnailLoader() override;

    // Draws the pages of `path` from now on, forgetting everything of the
    // file before (even the same one: it may have changed).
    void set_document(const QString& path, const std::string& password);
    // Draws nothing until the next set_document(); the workers close their files.
    void clear();
    // The size in pixels that pages are fitted into; a new size forgets the
    // pictures drawn at the old one.
    void set_box(QSize box);
    QSize box() const { return box_; }

    // The pages to draw, most wanted first (counted from 1), in place of the
    // previous wish. Pages kept, failed or being drawn are passed over.
    void want(const std::vector<int>& pages);

    // The picture of `page`, or nullptr when none is kept. Valid until the
    // next call into the loader or the next event.
    const QImage* thumbnail(int page) const;
    // Why `page` could not be drawn; empty when it could, or has not been tried.
    QString failure(int page) const { return failures_.value(page); }
    qint64 cached_bytes() const { return cache_.totalCost(); }

signals:
    // `page` was drawn (thumbnail()) or could not be (failure()).
    void page_ready(int page);

private:
    struct Worker;

    // Hands the next wanted page to each idle worker; a worker with nothing
    // to draw reads the file ahead (ThumbnailRenderer::read_ahead).
    void dispatch();
    void read_ahead(size_t worker);
    // A worker is done with `page` of `generation`: a picture, or why not.
    void take(int worker, quint64 generation, int page, const QImage& image, const QString& failure,
              bool stopped, bool too_slow);
    void take_read_ahead(int worker, quint64 generation, bool done);
    bool is_wanted(int page) const;
    bool in_hand(int page) const;
    // The first wanted page that failed for being slow and may be tried
    // again; 0 when none.
    int slow_page_to_retry() const;
    void draw_page(size_t worker, int page);

    std::vector<std::unique_ptr<Worker>> workers_;
    // Counts the files shown; a page drawn for an older one is not wanted.
    // Workers read it while drawing, to stop early.
    std::atomic<quint64> generation_{0};
    // Counts the wishes; reading ahead gives way to a new one.
    std::atomic<quint64> wishes_{0};
    QString path_;
    std::string password_;
    bool has_document_ = false;
    QSize box_;
    std::vector<int> wanted_;
    size_t next_wanted_ = 0;
    QCache<int, QImage> cache_;
    QHash<int, QString> failures_;
    QHash<int, int> slow_tries_;  // the times each page took too long
};

}  // namespace quirewell
