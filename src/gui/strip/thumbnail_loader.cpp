/*
 * Runs a small pool of worker threads that draw pages, with all the bookkeeping kept on the
 * loader's own thread. A new wish, a new box or a returning result leads to dispatch(), which
 * gives each idle worker a page, a retry or a read-ahead. The worker's answer is queued back to
 * take() or take_read_ahead(), which frees the worker and dispatches again. The generation number
 * ties this together: it goes up with every new file, clear or box size, which tells running work
 * to stop and marks late answers as stale.
 */
#include "strip/thumbnail_loader.h"

#include <QMetaObject>
#include <QThread>
#include <exception>
#include <utility>

#include "dialogs/window_texts.h"
#include "quirewell/page_render.h"
#include "runs/thread_sync.h"

namespace quirewell {

struct ThumbnailLoader::Worker {
    QThread thread;
    // Lives on `thread`: calls queued to it run there. Deleted there when
    // the thread ends.
    QObject* context = nullptr;
    // Used on `thread` only (and destroyed after it ended).
    std::unique_ptr<ThumbnailRenderer> renderer;
    // What the GUI thread knows: whether a page is in hand, which, and for
    // which file.
    bool busy = false;
    int page = 0;  // 0 while reading ahead
    quint64 generation = 0;
    quint64 ready = 0;  // the generation whose file it has read ahead, +1 (0: none)
};

namespace {

// Draws on the worker's thread; says what happened through the loader's
// take(), queued back to the GUI thread.
struct Outcome {
    // Counts as a picture only while failure is empty; take() decides by that text, not by the
    // image.
    QImage image;
    QString failure;
    bool stopped = false;
    bool too_slow = false;
};

Outcome draw(ThumbnailRenderer& renderer, const ThumbnailRequest& request, const std::function<bool()>& stop) {
    Outcome outcome;
    try {
        outcome.image = renderer.render(request, stop);
        // A null image gets a reason, so that take() records a failure instead of caching an empty
        // picture.
        if (outcome.image.isNull()) outcome.failure = text::nothing_drawn();
    } catch (const RenderError& error) {
        // A stopped drawing also gets a failure text below, but take() looks at stopped first and
        // records nothing.
        outcome.stopped = error.kind() == RenderError::Kind::Stopped;
        outcome.too_slow = error.kind() == RenderError::Kind::TooSlow;
        outcome.failure = QString::fromStdString(error.what());
    } catch (const std::exception& error) {
        outcome.failure = QString::fromStdString(error.what());
    } catch (...) {
        // Nothing may be thrown past this function, as it runs inside a call delivered by the
        // worker's event loop.
        outcome.failure = text::page_not_drawn();
    }
    return outcome;
}

}  // namespace

ThumbnailLoader::ThumbnailLoader(ThumbnailRendererFactory renderers, int threads, QObject* parent)
    : QObject(parent), cache_(kCacheBytes) {
    for (int i = 0; i < std::max(1, threads); ++i) {
        auto worker = std::make_unique<Worker>();
        worker->renderer = renderers();
        worker->context = new QObject;
        // The move comes before the thread starts, while the object still belongs to the creating
        // thread; only that thread may push it to another.
        worker->context->moveToThread(&worker->thread);
        connect(&worker->thread, &QThread::finished, worker->context, &QObject::deleteLater);
        // Taken as a plain pointer because worker is moved into the vector below. The Worker
        // itself stays at the same heap address, so the pointer remains good.
        QThread* thread = &worker->thread;
        // Sent on the thread itself, after its last queued call.
        connect(thread, &QThread::finished, [thread] { thread_ends(thread); });
        worker->thread.setObjectName(QStringLiteral("thumbnails"));
        worker->thread.start(QThread::LowPriority);
        workers_.push_back(std::move(worker));
    }
}

ThumbnailLoader::~ThumbnailLoader() {
    ++generation_;  // stops the pages in hand
    // All threads are told to quit before the first wait, so they wind down together rather than
    // one after another.
    for (auto& worker : workers_) worker->thread.quit();
    for (auto& worker : workers_) {
        worker->thread.wait();
        thread_joined(&worker->thread);
    }
}

// Starts no drawing itself: the old wish is dropped, and work begins with the next want().
void ThumbnailLoader::set_document(const QString& path, const std::string& password) {
    ++generation_;
    path_ = path;
    password_ = password;
    has_document_ = true;
    cache_.clear();
    failures_.clear();
    slow_tries_.clear();
    wanted_.clear();
    next_wanted_ = 0;
}

void ThumbnailLoader::clear() {
    ++generation_;
    path_.clear();
    password_.clear();
    has_document_ = false;
    cache_.clear();
    failures_.clear();
    slow_tries_.clear();
    wanted_.clear();
    next_wanted_ = 0;
    for (auto& worker : workers_) {
        ThumbnailRenderer* renderer = worker->renderer.get();
        // Queued behind whatever the worker has in hand, so the renderer is closed on its own
        // thread and never in the middle of a drawing.
        QMetaObject::invokeMethod(worker->context, [renderer] { renderer->close(); }, Qt::QueuedConnection);
    }
}

void ThumbnailLoader::set_box(QSize box) {
    if (box == box_) return;
    ++generation_;
    box_ = box;
    cache_.clear();
    failures_.clear();
    slow_tries_.clear();
    // The wish itself is kept and only gone through again, so the same pages are redrawn at the
    // new size.
    next_wanted_ = 0;
    dispatch();
}

void ThumbnailLoader::want(const std::vector<int>& pages) {
    // Makes a read-ahead in progress give way. Pages being drawn watch only the generation and
    // carry on.
    ++wishes_;
    wanted_ = pages;
    next_wanted_ = 0;
    dispatch();
}

const QImage* ThumbnailLoader::thumbnail(int page) const { return cache_.object(page); }

bool ThumbnailLoader::in_hand(int page) const {
    // A page being drawn for an older generation doesn't count, since its result will be thrown
    // away; it must be handed out again.
    for (const auto& worker : workers_)
        if (worker->busy && worker->page == page && worker->generation == generation_) return true;
    return false;
}

bool ThumbnailLoader::is_wanted(int page) const {
    return !cache_.contains(page) && !failures_.contains(page) && !in_hand(page);
}

int ThumbnailLoader::slow_page_to_retry() const {
    for (const int page : wanted_) {
        const int tries = slow_tries_.value(page);
        // With kSlowTries at 3, a page with 1 or 2 slow tries is offered again and one with 3 is
        // not. A page whose count is 0 failed for some other reason and is passed over.
        if (tries > 0 && tries < kSlowTries && failures_.contains(page) && !in_hand(page)) return page;
    }
    return 0;
}

void ThumbnailLoader::dispatch() {
    if (!has_document_ || box_.isEmpty()) return;
    for (size_t i = 0; i < workers_.size(); ++i) {
        Worker& worker = *workers_[i];
        if (worker.busy) continue;
        int page = 0;
        // The position is shared by the workers, so no entry is handed out twice in a pass. With
        // 4, 5, 6 wanted, 5 already cached and two workers idle, the first gets 4 and the second
        // skips 5 and gets 6.
        while (next_wanted_ < wanted_.size() && page == 0) {
            const int candidate = wanted_[next_wanted_++];
            if (is_wanted(candidate)) page = candidate;
        }
        // Nothing new to draw: a page that was too slow before, the
        // machine perhaps less busy now.
        if (page == 0) page = slow_page_to_retry();
        if (page == 0) {
            read_ahead(i);
            continue;
        }
        draw_page(i, page);
    }
}

void ThumbnailLoader::draw_page(size_t i, int page) {
    Worker& worker = *workers_[i];
    const quint64 generation = generation_;
    worker.busy = true;
    worker.page = page;
    worker.generation = generation;
    // The request is a copy, so the path, password and box may change here while the worker still
    // draws with the old ones.
    const ThumbnailRequest request{path_, password_, page, box_};
    ThumbnailRenderer* renderer = worker.renderer.get();
    const std::atomic<quint64>* current = &generation_;
    const int index = static_cast<int>(i);
    // The outer call runs on the worker's thread and touches only the renderer, its copies and the
    // atomic counter. The inner one is queued to the loader, so its members are changed on its own
    // thread.
    QMetaObject::invokeMethod(
        worker.context,
        [this, renderer, request, current, generation, index] {
            const auto stop = [current, generation] { return current->load() != generation; };
            const Outcome outcome = draw(*renderer, request, stop);
            QMetaObject::invokeMethod(
                this,
                [this, index, generation, page = request.page, outcome] {
                    take(index, generation, page, outcome.image, outcome.failure, outcome.stopped,
                         outcome.too_slow);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void ThumbnailLoader::read_ahead(size_t index) {
    Worker& worker = *workers_[index];
    const quint64 generation = generation_;
    // The offset of 1 keeps generation 0 apart from "none": a file read ahead at generation 0 is
    // stored as 1, one at generation 4 as 5.
    if (worker.ready == generation + 1) return;
    worker.busy = true;
    worker.page = 0;
    worker.generation = generation;
    const ThumbnailRequest file{path_, password_, 0, box_};
    ThumbnailRenderer* renderer = worker.renderer.get();
    const std::atomic<quint64>* current = &generation_;
    const std::atomic<quint64>* wishes = &wishes_;
    const quint64 wish = wishes_;
    QMetaObject::invokeMethod(
        worker.context,
        [this, renderer, file, current, generation, wishes, wish, index] {
            const auto stop = [current, generation, wishes, wish] {
                return current->load() != generation || wishes->load() != wish;
            };
            const bool done = renderer->read_ahead(file, stop);
            QMetaObject::invokeMethod(
                this, [this, index, generation, done] { take_read_ahead(static_cast<int>(index), generation, done); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void ThumbnailLoader::take_read_ahead(int index, quint64 generation, bool done) {
    Worker& worker = *workers_[static_cast<size_t>(index)];
    worker.busy = false;
    // A read that ends after the generation moved on isn't recorded, so the worker reads ahead
    // again for the current one.
    if (done && generation == generation_) worker.ready = generation + 1;
    dispatch();
}

void ThumbnailLoader::take(int worker, quint64 generation, int page, const QImage& image,
                           const QString& failure, bool stopped, bool too_slow) {
    // Cleared for stale and stopped results too, or the worker would never be given another page.
    workers_[static_cast<size_t>(worker)]->busy = false;
    if (generation == generation_ && !stopped) {
        if (failure.isEmpty()) {
            // Removes the reason left by an earlier slow try, now that the page has its picture.
            failures_.remove(page);
            const qint64 bytes = image.sizeInBytes();
            // The cache owns the new image and would delete at once one costing more than its
            // limit. Capping the cost keeps such a picture: one of 80 MB is entered as 64 MB and
            // pushes out the others.
            cache_.insert(page, new QImage(image), static_cast<int>(std::min<qint64>(bytes, kCacheBytes)));
        } else {
            failures_.insert(page, failure);
            if (too_slow) slow_tries_[page] += 1;
        }
        // The worker is already free here, so a slot that calls want() may give it a page at once;
        // the dispatch() below then passes it over as busy.
        emit page_ready(page);
    }
    dispatch();
}

}  // namespace quirewell
