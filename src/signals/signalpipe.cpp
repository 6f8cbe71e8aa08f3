/*
 * Brings caught signals onto Qt's event loop: a notifier watches the pipe, and each wake-up
 * empties it, emitting once for every number read. If the pipe failed, no notifier exists and
 * nothing is emitted.
 */
#include "signals/signalpipe.h"

#include <QSocketNotifier>

SignalPipe::SignalPipe(const std::vector<int>& caught, const std::vector<int>& ignored,
                       Options options, QObject* parent)
    : QObject(parent), pipe_(caught, ignored, options.toInt()) {
    if (!pipe_.ok()) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipe_.fd(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SignalPipe::onReadable);
}

SignalPipe::~SignalPipe() = default;

void SignalPipe::onReadable() {
    for (int signal = pipe_.next(); signal != -1; signal = pipe_.next()) {
        emit received(signal);
    }
}
