#pragma once

#include <QMetaType>
#include <QString>
#include <QThread>

#include "split_result.h"

Q_DECLARE_METATYPE(quirewell::SplitResult)

namespace quirewell {

// Runs one split on its own thread so the window stays responsive. It touches
// no widget; everything it has to say goes out through its signals, and each
// run emits exactly one of finished() or error().
//
// Its finished(SplitResult) sits beside QThread::finished(); connect to it
// with qOverload<const quirewell::SplitResult&>(&SplitWorker::finished) so the
// thread's own finished() is never picked by mistake.
class SplitWorker : public QThread {
    Q_OBJECT

public:
    SplitWorker(const QString& input_path, const QString& output_dir, QObject* parent = nullptr);
    ~SplitWorker() override;

signals:
    // Percentage done, after each page is saved.
    void progress(int percent);
    // The split completed; carries what it did.
    void finished(const quirewell::SplitResult& result);
    // The split failed, or was stopped by requestInterruption(); carries the
    // message to show after "Failed: ".
    void error(const QString& message);

protected:
    void run() override;

private:
    const QString input_path;
    const QString output_dir;
};

}  // namespace quirewell
