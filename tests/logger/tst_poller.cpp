#include "logger/poller.h"
#include "modbus/rtuframe.h"
#include "support/fakeserialbackend.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using acquisition::Status;
using logger::Poller;

namespace {

constexpr int kWait = 10000;
const QString kDevice = QStringLiteral("/dev/ttyFAKE");

class RecordingSink : public logger::Sink {
public:
    std::string name() const override { return "recording"; }
    bool take(const acquisition::Record& record) override {
        records.push_back(record);
        if (onTake) {
            onTake(records);
        }
        return true;
    }
    // Each end with the number of records taken before it.
    void sweepEnded(const logger::SweepEnd& end) override {
        ends.emplace_back(records.size(), end);
    }
    bool finish(logger::Deadline) override { return true; }
    const std::string& error() const override { return error_; }

    std::vector<acquisition::Record> records;
    std::vector<std::pair<std::size_t, logger::SweepEnd>> ends;
    std::function<void(const std::vector<acquisition::Record>&)> onTake;

private:
    std::string error_;
};

// The module's reply to a read of 24 registers: every reading 0.
QByteArray replyOf(std::uint8_t station) {
    std::vector<std::uint8_t> frame = {station, 3, 48};
    frame.resize(frame.size() + 48);
    const std::vector<std::uint8_t> whole = modbus::withCrc(frame);
    return QByteArray(reinterpret_cast<const char*>(whole.data()),
                      static_cast<qsizetype>(whole.size()));
}

std::vector<std::pair<int, Status>> statuses(const RecordingSink& sink) {
    std::vector<std::pair<int, Status>> seen;
    for (const acquisition::Record& r : sink.records) {
        seen.emplace_back(r.station, r.status);
    }
    return seen;
}

} // namespace

// The sweeps against a scripted port: however the port fails, every station of every sweep
// gets a record.
class PollerTest : public QObject {
    Q_OBJECT

    // Made afresh for each test.
    struct Rig {
        serial::FakeSerialBackend fake;
        acquisition::LineMaster master{fake, acquisition::LineTimes{0ms, 50ms, 5ms, {}}};
        acquisition::Port port{fake, [] { return kDevice; }, transport::LineSettings{}};
        logger::Statistics stats;
        RecordingSink sink;
    };
    std::unique_ptr<Rig> rig_;

    Poller::Config config(std::vector<int> stations, long long sweeps) const {
        Poller::Config c;
        c.stations = std::move(stations);
        c.retries = 0;
        c.interval = 1ms;
        c.sweeps = sweeps;
        return c;
    }

    // Runs the sweeps to their end; the exit code.
    int run(const Poller::Config& c) {
        Poller poller(c, rig_->master, rig_->port, {&rig_->sink}, rig_->stats);
        QSignalSpy finished(&poller, &Poller::finished);
        poller.start();
        if (!finished.wait(kWait)) {
            return -1;
        }
        return finished.first().first().toInt();
    }

    // Each request answered by its station, except those `lose` names: the device goes then.
    void answer(std::function<bool(std::uint8_t station)> lose) {
        serial::FakeSerialBackend& fake = rig_->fake;
        fake.setWriteHandler([&fake, lose](const QByteArray& request) {
            const auto station = static_cast<std::uint8_t>(request.at(0));
            if (lose(station)) {
                fake.loseDevice();
            } else {
                fake.deliverLater(replyOf(station));
            }
        });
    }

private slots:
    void init() { rig_ = std::make_unique<Rig>(); }
    void cleanup() { rig_.reset(); }

    void answeredSweepsAreRecordedOk() {
        answer([](std::uint8_t) { return false; });
        QCOMPARE(run(config({1, 2}, 2)), 0);
        const std::vector<std::pair<int, Status>> want = {
            {1, Status::Ok}, {2, Status::Ok}, {1, Status::Ok}, {2, Status::Ok}};
        QCOMPARE(statuses(rig_->sink), want);
        QCOMPARE(rig_->stats.sweeps, 2U);
    }

    // Every sink gets the corrected readings of a calibrated station, the raw ones beside
    // them; another station's record is as the module gave it.
    void calibratedStationsReachTheSinksCorrected() {
        answer([](std::uint8_t) { return false; });
        Poller::Config c = config({1, 2}, 1);
        c.calibrations.push_back({2, 1, false, -150, 1.0, "test"});
        QCOMPARE(run(c), 0);
        QCOMPARE(rig_->sink.records.size(), std::size_t{2});
        const acquisition::Record& plain = rig_->sink.records[0];
        const acquisition::Record& trimmed = rig_->sink.records[1];
        QVERIFY(!plain.raw);
        QVERIFY(trimmed.raw);
        QVERIFY(trimmed.readings[0] && (*trimmed.raw)[0]);
        QCOMPARE(*trimmed.readings[0], *(*trimmed.raw)[0] - 150);
        QCOMPARE(trimmed.readings[1], (*trimmed.raw)[1]);
    }

    // No request reached the line: the sweeps asked for were not made, which the exit says.
    void writesRefusedStillGiveEveryStationARecord() {
        rig_->fake.setRefuseWrites(true);
        QCOMPARE(run(config({1, 2}, 3)), 1);
        const std::vector<std::pair<int, Status>> want = {
            {1, Status::Offline}, {2, Status::Offline}, {1, Status::Offline},
            {2, Status::Offline}, {1, Status::Offline}, {2, Status::Offline}};
        QCOMPARE(statuses(rig_->sink), want);
        QCOMPARE(rig_->stats.sweeps, 3U);
        QCOMPARE(rig_->stats.stations[1].offline, 3U);
        QCOMPARE(rig_->stats.stations[1].requests, 0U);
    }

    // A request went out: the sweep was made, however it ended.
    // The station whose request was out when the device went timed out; it was asked, and
    // counts as asked.
    void aDeviceLostMidSweepLeavesTheRestOffline() {
        answer([](std::uint8_t station) { return station == 2; });
        QCOMPARE(run(config({1, 2, 3}, 1)), 0);
        const std::vector<std::pair<int, Status>> want = {
            {1, Status::Ok}, {2, Status::Timeout}, {3, Status::Offline}};
        QCOMPARE(statuses(rig_->sink), want);
    }

    // A sink hears of each sweep's end once, after the sweep's last record, however the sweep
    // ended, with the line's index and its figures as they are then.
    void everySweepEndReachesTheSinksAfterItsRecords_data() {
        QTest::addColumn<int>("lost");
        QTest::newRow("answered") << 0;
        QTest::newRow("device lost mid-sweep") << 2;
    }
    void everySweepEndReachesTheSinksAfterItsRecords() {
        QFETCH(int, lost);
        answer([lost](std::uint8_t station) { return station == lost; });
        Poller::Config c = config({1, 2, 3}, 2);
        c.line = 4;
        QCOMPARE(run(c), 0);
        const auto& ends = rig_->sink.ends;
        QCOMPARE(ends.size(), std::size_t{2});
        for (std::size_t k = 0; k < ends.size(); ++k) {
            QCOMPARE(ends[k].first, 3 * (k + 1));
            QCOMPARE(ends[k].second.line, 4);
            QCOMPARE(ends[k].second.sweeps, k + 1);
        }
        QCOMPARE(ends.back().second.overruns, rig_->stats.overruns);
    }

    void aDeviceMissingAtStartGivesOfflineSweepsUntilItOpens() {
        answer([](std::uint8_t) { return false; });
        serial::FakeSerialBackend& fake = rig_->fake;
        fake.setAbsent(kDevice);
        rig_->sink.onTake = [&fake](const std::vector<acquisition::Record>& records) {
            if (records.size() == 4) {
                fake.setAbsent(kDevice, false);
            }
        };
        Poller poller(config({1, 2}, 0), rig_->master, rig_->port, {&rig_->sink}, rig_->stats);
        poller.start();
        QTRY_VERIFY_WITH_TIMEOUT(!rig_->sink.records.empty() &&
                                     rig_->sink.records.back().status == Status::Ok &&
                                     rig_->sink.records.back().station == 2,
                                 kWait);
        poller.stop();
        std::string seen;
        for (std::size_t k = 0; k < rig_->sink.records.size(); ++k) {
            const acquisition::Record& r = rig_->sink.records[k];
            QCOMPARE(r.station, k % 2 == 0 ? 1 : 2);
            seen += r.status == Status::Ok ? 'o' : r.status == Status::Offline ? '-' : '?';
        }
        QVERIFY2(QRegularExpression(QStringLiteral("^-{4,}o+$"))
                     .match(QString::fromStdString(seen))
                     .hasMatch(),
                 seen.c_str());
        QCOMPARE(rig_->fake.openedDevices().size(), 1);
    }

    void aDeviceAwayBetweenSweepsGivesOfflineSweepsUntilItIsBack() {
        answer([](std::uint8_t) { return false; });
        Poller poller(config({1, 2}, 0), rig_->master, rig_->port, {&rig_->sink}, rig_->stats);
        serial::FakeSerialBackend& fake = rig_->fake;
        rig_->sink.onTake = [&fake](const std::vector<acquisition::Record>& records) {
            if (records.size() == 4) {
                // Unplugged after two sweeps, and it stays away for a while.
                fake.setAbsent(kDevice);
                QTimer::singleShot(0, &fake, [&fake] { fake.loseDevice(); });
            }
            if (records.size() == 10 && records.back().status == Status::Offline) {
                fake.setAbsent(kDevice, false);
            }
        };
        poller.start();
        const auto readAgain = [this] {
            const auto& r = rig_->sink.records;
            return r.size() >= 14 && r.back().status == Status::Ok &&
                   r[r.size() - 3].status == Status::Ok;
        };
        QTRY_VERIFY_WITH_TIMEOUT(readAgain(), kWait);
        poller.stop();
        std::string seen;
        for (std::size_t k = 0; k < rig_->sink.records.size(); ++k) {
            const acquisition::Record& r = rig_->sink.records[k];
            QCOMPARE(r.station, k % 2 == 0 ? 1 : 2); // every sweep whole, in order
            seen += r.status == Status::Ok ? 'o' : r.status == Status::Offline ? '-' : '?';
        }
        QVERIFY2(QRegularExpression(QStringLiteral("^o{4}-{6,}o+$"))
                     .match(QString::fromStdString(seen))
                     .hasMatch(),
                 seen.c_str());
    }
};

QTEST_GUILESS_MAIN(PollerTest)
#include "tst_poller.moc"
