#include "acquisition/port.h"
#include "manualclock.h"
#include "support/fakeserialbackend.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <string>

using namespace std::chrono_literals;
using acquisition::Port;

namespace {

const QString kDevice = QStringLiteral("/dev/ttyFAKE");

// What the port says while it lives, a line each, as the logger prints it.
class Said {
public:
    explicit Said(Port& port) {
        QObject::connect(&port, &Port::notice, &context_,
                         [this](const QString& text) { text_ += text.toStdString() + "\n"; });
    }
    int count(const std::string& words) const {
        int n = 0;
        for (auto at = text_.find(words); at != std::string::npos; at = text_.find(words, at + 1)) {
            ++n;
        }
        return n;
    }
    const std::string& all() const { return text_; }

private:
    QObject context_; // ends the connection with the listener
    std::string text_;
};

} // namespace

// Keeping the line open, on a clock moved by hand: the pauses between attempts, and what is
// said, when the device is missing, goes away, or comes and goes at once.
class PortTest : public QObject {
    Q_OBJECT

    struct Rig {
        serial::FakeSerialBackend fake;
        ManualClock clock;
        Port port{fake, [] { return kDevice; }, transport::LineSettings{}, clock};
        int attempts() const { return static_cast<int>(fake.openAttempts().size()); }
        // Moves time on to just before `pause` has passed, then to it: the attempts made then.
        std::pair<int, int> wait(std::chrono::milliseconds pause) {
            const int before = attempts();
            clock.advance(pause - 1ms);
            QCoreApplication::processEvents();
            const int early = attempts() - before;
            clock.advance(1ms);
            QCoreApplication::processEvents();
            return {early, attempts() - before - early};
        }
    };

private slots:
    void aMissingDeviceIsToldOnceAndTriedWithGrowingPauses() {
        Rig rig;
        Said said{rig.port};
        rig.fake.setAbsent(kDevice);
        QSignalSpy unavailable(&rig.port, &Port::unavailable);
        rig.port.open();
        for (const auto pause : {250ms, 500ms, 1000ms, 2000ms, 4000ms, 5000ms, 5000ms}) {
            QCOMPARE(rig.wait(pause), std::make_pair(0, 1));
        }
        QCOMPARE(unavailable.size(), 1);
        rig.fake.setAbsent(kDevice, false);
        rig.wait(5000ms);
        QVERIFY(rig.port.isOpen());
        QCOMPARE(said.count("cannot open"), 1);
        QCOMPARE(said.count(" is open\n"), 1); // not "again": it never was
    }

    // A gateway that accepts the connection and hangs up at once: not back, so the pauses go
    // on growing and it is said once, not at every attempt; a reply ends it.
    void aLinkLostBeforeAnyReplyBacksOffQuietly() {
        Rig rig;
        Said said{rig.port};
        serial::FakeSerialBackend& fake = rig.fake;
        bool hangUp = true;
        connect(
            &rig.port, &Port::opened, &fake,
            [&fake, &hangUp] {
                if (hangUp) {
                    fake.loseDevice(QStringLiteral("Connection reset by peer"));
                }
            },
            Qt::QueuedConnection);
        rig.port.open();
        QCoreApplication::processEvents();
        for (const auto pause : {250ms, 500ms, 1000ms, 2000ms, 4000ms, 5000ms}) {
            QCOMPARE(rig.wait(pause), std::make_pair(0, 1));
        }
        QCOMPARE(said.count("went away before any reply"), 1);
        QCOMPARE(said.count("is open again"), 0);
        hangUp = false;
        rig.wait(5000ms);
        QVERIFY(rig.port.isOpen());
        QCOMPARE(said.count("is open again"), 0); // open, but no reply yet
        rig.port.answered();
        QCOMPARE(said.count("is open again"), 1);
        // Back for good: a later loss is an ordinary one, tried again after the first pause.
        fake.loseDevice();
        QCOMPARE(said.count("went away; trying"), 1);
        QCOMPARE(rig.wait(250ms), std::make_pair(0, 1));
        QVERIFY2(said.count("went away") == 2, said.all().c_str());
    }

    // A serial line whose module does not answer: the adapter, up for a while, then pulled, is
    // an ordinary loss.
    void aLinkUpForTheLongestPauseWasBack() {
        Rig rig;
        Said said{rig.port};
        rig.port.open();
        QVERIFY(rig.port.isOpen());
        rig.clock.advance(Port::kLongestPause);
        rig.fake.loseDevice();
        QCOMPARE(said.count("went away; trying"), 1);
        QCOMPARE(said.count("before any reply"), 0);
        QCOMPARE(rig.wait(250ms), std::make_pair(0, 1));
    }
};

QTEST_GUILESS_MAIN(PortTest)
#include "tst_port.moc"
