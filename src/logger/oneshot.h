#pragma once

#include "acquisition/linemaster.h"
#include "logger/logoptions.h"

#include <QObject>

#include <cstddef>

namespace logger {

// --scan and --query-address: exchanges one after another on a port opened once, each
// answer printed; the program ends with the last.
class OneShot : public QObject {
public:
    OneShot(acquisition::LineMaster& master, const Options& options);

    void start();

private:
    void next();
    modbus::RegisterRead request(int station) const;
    void onExchange(const acquisition::Exchange& exchange);
    void onAddressReply(const acquisition::Exchange& exchange);

    acquisition::LineMaster& master_;
    const Options& options_;
    std::size_t index_ = 0;
    std::size_t answered_ = 0;
};

} // namespace logger
