/*
 * Drives a COM port with overlapped I/O on Qt's event loop. Opening sets the line and timeouts,
 * then leaves a one-byte read pending; its completion sets an event, the notifier calls back, and
 * the byte goes out together with whatever else the driver holds, after the next read has been
 * started. Writes block the caller until they finish or time out. At most one read is in flight,
 * tracked by a flag that closing relies on to know whether the driver still uses the buffer. A
 * failed read, or a write error that means the device has gone, ends in one path that closes the
 * port and then announces the loss.
 */
#include "serial/win32serialbackend.h"

#include "serial/win32comm.h"

#include <QWinEventNotifier>

#include <windows.h>

#include <string>

namespace serial {

using transport::CommError;
using transport::LineSettings;
using transport::Parity;
using transport::StopBits;

namespace {

static_assert(win32::code::kFileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(win32::code::kPathNotFound == ERROR_PATH_NOT_FOUND);
static_assert(win32::code::kAccessDenied == ERROR_ACCESS_DENIED);
static_assert(win32::code::kInvalidName == ERROR_INVALID_NAME);
static_assert(win32::code::kSharingViolation == ERROR_SHARING_VIOLATION);
static_assert(win32::code::kBadCommand == ERROR_BAD_COMMAND);
static_assert(win32::code::kNotReady == ERROR_NOT_READY);
static_assert(win32::code::kGenFailure == ERROR_GEN_FAILURE);
static_assert(win32::code::kBrokenPipe == ERROR_BROKEN_PIPE);
static_assert(win32::code::kOperationAborted == ERROR_OPERATION_ABORTED);
static_assert(win32::code::kDeviceNotConnected == ERROR_DEVICE_NOT_CONNECTED);
static_assert(win32::code::kDeviceRemoved == ERROR_DEVICE_REMOVED);
// lineControl's numbers go into the DCB unchanged, so they have to equal the Windows constants.
static_assert(NOPARITY == 0 && ODDPARITY == 1 && EVENPARITY == 2 && MARKPARITY == 3 &&
              SPACEPARITY == 4);
static_assert(ONESTOPBIT == 0 && ONE5STOPBITS == 1 && TWOSTOPBITS == 2);

QString systemText(DWORD error) {
    return qt_error_string(static_cast<int>(error));
}

// Whether Windows still knows the port's name: gone with the USB adapter that made it.
bool deviceExists(const QString& device) {
    wchar_t target[512];
    return QueryDosDeviceW(reinterpret_cast<const wchar_t*>(device.utf16()), target, 512) != 0;
}

// Raw bytes, no flow control, DTR and RTS up as a terminal program leaves them.
void setLine(DCB& dcb, const win32::LineControl& line) {
    dcb.BaudRate = line.baudRate;
    dcb.ByteSize = line.byteSize;
    dcb.Parity = line.parity;
    dcb.StopBits = line.stopBits;
    dcb.fParity = line.checkParity;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    // With this on, the driver would end all reads and writes at a line error, such as a parity
    // error, and refuse more until ClearCommError is called.
    dcb.fAbortOnError = FALSE;
}

// Reads wait for the byte asked for; writes end in time (win32comm.h).
bool setTimeouts(HANDLE handle, std::int32_t baud) {
    const win32::WriteTimeout write = win32::writeTimeout(baud);
    // The read fields stay zero, which means no read timeout: a read ends only when all the bytes
    // asked for have come. That keeps the one-byte read pending on a silent line, and is why
    // takeBuffered may ask for no more than the driver holds.
    COMMTIMEOUTS timeouts{};
    timeouts.WriteTotalTimeoutMultiplier = write.perByte;
    timeouts.WriteTotalTimeoutConstant = write.constant;
    return SetCommTimeouts(handle, &timeouts) != FALSE;
}

} // namespace

struct Win32SerialBackend::Impl {
    // The event is manual-reset, as overlapped I/O needs, and starts unset. It must be declared
    // before the notifier, which is built from it. The notifier is enabled when built, so it is
    // turned off until a read is pending.
    Impl() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)), notifier(event) {
        notifier.setEnabled(false);
    }
    ~Impl() {
        // Qt must stop waiting on the event before its handle is closed.
        notifier.setEnabled(false);
        CloseHandle(event);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    HANDLE handle = INVALID_HANDLE_VALUE;
    // Held while the port is open, so that two programs of this tool never share it where the
    // system lets them (Wine on a pseudo-terminal).
    HANDLE claim = nullptr;
    HANDLE event;
    QWinEventNotifier notifier;
    OVERLAPPED read{};
    bool reading = false;
    char first = 0;
};

Win32SerialBackend::Win32SerialBackend(QObject* parent)
    : SerialBackend(parent), d_(std::make_unique<Impl>()) {
    connect(&d_->notifier, &QWinEventNotifier::activated, this, &Win32SerialBackend::onReadDone);
}

Win32SerialBackend::~Win32SerialBackend() {
    // The pending read has to be ended before Impl, which holds its buffer and OVERLAPPED, is
    // freed.
    close();
}

CommError Win32SerialBackend::open(const QString& device, const LineSettings& settings) {
    if (isOpen()) {
        return CommError::PortAlreadyOpen;
    }
    device_ = device;
    // The device prefix is what lets names from COM10 up open; without it only COM1 to COM9 are
    // reserved names.
    const std::wstring path = L"\\\\.\\" + device.toStdWString();
    d_->handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
    if (d_->handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        setError(win32::openError(error), systemText(error));
        return this->error();
    }
    // The mutex is never locked: its mere existence marks the port as taken. Upper case makes com4
    // and COM4 the same claim, and Local limits it to the login session.
    const std::wstring claim = L"Local\\rx4480k-port-" + device.toUpper().toStdWString();
    d_->claim = CreateMutexW(nullptr, FALSE, claim.c_str());
    // CreateMutexW returns a valid handle even when the name exists, so only the last error tells
    // the two apart, and close() has a handle to release here too. If no mutex could be made, the
    // port opens without a claim.
    if (d_->claim != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        close();
        setError(CommError::PortInUse, device + QStringLiteral(" is open in another program"));
        return CommError::PortInUse;
    }
    if (!apply(settings)) {
        // Taken before close(), whose own system calls may overwrite it.
        const DWORD error = GetLastError();
        close();
        setError(CommError::InvalidSettings, systemText(error));
        return CommError::InvalidSettings;
    }
    if (const DWORD error = startRead(); error != 0) {
        close();
        setError(CommError::IoFailure, systemText(error));
        return CommError::IoFailure;
    }
    clearError();
    applied_ = settings;
    return CommError::None;
}

void Win32SerialBackend::close() {
    if (!isOpen()) {
        return;
    }
    d_->notifier.setEnabled(false);
    if (d_->reading) {
        // The driver writes into our buffer until the cancel has gone through.
        CancelIoEx(d_->handle, &d_->read);
        DWORD ignored = 0;
        GetOverlappedResult(d_->handle, &d_->read, &ignored, TRUE);
        d_->reading = false;
    }
    CloseHandle(d_->handle);
    d_->handle = INVALID_HANDLE_VALUE;
    if (d_->claim != nullptr) {
        CloseHandle(d_->claim);
        d_->claim = nullptr;
    }
}

bool Win32SerialBackend::isOpen() const {
    return d_->handle != INVALID_HANDLE_VALUE;
}

CommError Win32SerialBackend::configure(const LineSettings& settings) {
    if (!isOpen()) {
        return CommError::PortNotOpen;
    }
    if (!apply(settings)) {
        // Kept before the settings are put back, since that makes system calls of its own.
        const DWORD error = GetLastError();
        // Go back to what was in force, should the driver have taken a part.
        apply(applied_);
        setError(CommError::InvalidSettings, systemText(error));
        return CommError::InvalidSettings;
    }
    applied_ = settings;
    return CommError::None;
}

CommError Win32SerialBackend::write(const QByteArray& bytes) {
    if (!isOpen()) {
        return CommError::PortNotOpen;
    }
    if (bytes.isEmpty()) {
        return CommError::None;
    }
    OVERLAPPED overlapped{};
    // A separate event, because the pending read is using the shared one at the same time.
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD written = 0;
    BOOL ok = WriteFile(d_->handle, bytes.constData(), static_cast<DWORD>(bytes.size()), nullptr,
                        &overlapped);
    if (ok || GetLastError() == ERROR_IO_PENDING) {
        // Waits here until the write ends, at the latest when its timeout runs out: 100 bytes at
        // 9600 baud get 100 * 3 + 1000 = 1300 ms.
        ok = GetOverlappedResult(d_->handle, &overlapped, &written, TRUE);
    }
    const DWORD error = ok ? 0 : GetLastError();
    CloseHandle(overlapped.hEvent);
    if (ok && written == static_cast<DWORD>(bytes.size())) {
        return CommError::None;
    }
    // A write that times out ends without an error but with too few bytes written, so the text for
    // a timeout stands in for the missing code.
    fail(CommError::IoFailure, error != 0 ? error : WAIT_TIMEOUT);
    if (win32::deviceGone(error)) {
        // Told once this call has returned, as the loss seen by a read.
        QMetaObject::invokeMethod(
            this, [this, error] { lose(error); }, Qt::QueuedConnection);
    }
    return CommError::IoFailure;
}

void Win32SerialBackend::discardInput() {
    if (isOpen()) {
        // Clears only what has been received; the pending read is not aborted and goes on waiting.
        PurgeComm(d_->handle, PURGE_RXCLEAR);
    }
}

void Win32SerialBackend::discardOutput() {
    if (isOpen()) {
        PurgeComm(d_->handle, PURGE_TXCLEAR);
    }
}

std::optional<LineSettings> Win32SerialBackend::driverSettings() const {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!isOpen() || !GetCommState(d_->handle, &dcb)) {
        return std::nullopt;
    }
    win32::LineControl line;
    line.baudRate = dcb.BaudRate;
    line.byteSize = dcb.ByteSize;
    line.parity = dcb.Parity;
    line.stopBits = dcb.StopBits;
    line.checkParity = dcb.fParity != 0;
    return win32::lineSettings(line);
}

bool Win32SerialBackend::apply(const LineSettings& settings) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Starts from the driver's present state, so that the DCB fields setLine leaves alone keep
    // their values.
    if (!GetCommState(d_->handle, &dcb)) {
        return false;
    }
    setLine(dcb, win32::lineControl(settings));
    return SetCommState(d_->handle, &dcb) && setTimeouts(d_->handle, settings.baud);
}

// One byte, overlapped: the event is set when anything arrives or the device fails.
DWORD Win32SerialBackend::startRead() {
    ResetEvent(d_->event);
    d_->read = OVERLAPPED{};
    d_->read.hEvent = d_->event;
    // A read that ends at once sets the event as well, so it is handled like a pending one: the
    // notifier reports it later, and no bytes are delivered from inside this call.
    if (!ReadFile(d_->handle, &d_->first, 1, nullptr, &d_->read)) {
        if (const DWORD error = GetLastError(); error != ERROR_IO_PENDING) {
            return error;
        }
    }
    d_->reading = true;
    d_->notifier.setEnabled(true);
    return 0;
}

void Win32SerialBackend::onReadDone() {
    if (!isOpen() || !d_->reading) {
        return;
    }
    DWORD count = 0;
    if (!GetOverlappedResult(d_->handle, &d_->read, &count, FALSE)) {
        const DWORD error = GetLastError();
        // Incomplete means the event was seen but the read is still running, so it is left in
        // place. Any other error has ended the read, and the flag is cleared first so that close()
        // does not try to cancel it.
        if (error != ERROR_IO_INCOMPLETE) {
            d_->reading = false;
            lose(error);
        }
        return;
    }
    d_->reading = false;
    // takeBuffered borrows the same event, and its read must not wake the notifier.
    d_->notifier.setEnabled(false);
    // If five bytes have arrived, the first is here and takeBuffered adds the other four, so
    // listeners get them in order in one signal. A read that ended with no byte adds nothing.
    QByteArray bytes(count == 1 ? 1 : 0, d_->first);
    bytes += takeBuffered();
    // Reading again before anyone hears of the bytes: a listener may close the port.
    if (const DWORD error = startRead(); error != 0) {
        if (!bytes.isEmpty()) {
            emit received(bytes);
        }
        // The listener just called may have closed the port, and then there is no loss to report.
        if (isOpen()) {
            lose(error);
        }
        return;
    }
    if (!bytes.isEmpty()) {
        emit received(bytes);
    }
}

// What else the driver holds: there already, so the read ends at once.
QByteArray Win32SerialBackend::takeBuffered() {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(d_->handle, &errors, &status) || status.cbInQue == 0) {
        return {};
    }
    // Asks for exactly the count reported; one byte more would make the wait below block until the
    // line delivers it.
    QByteArray bytes(static_cast<qsizetype>(status.cbInQue), Qt::Uninitialized);
    OVERLAPPED overlapped{};
    overlapped.hEvent = d_->event;
    ResetEvent(d_->event);
    DWORD count = 0;
    BOOL ok = ReadFile(d_->handle, bytes.data(), status.cbInQue, nullptr, &overlapped);
    if (ok || GetLastError() == ERROR_IO_PENDING) {
        ok = GetOverlappedResult(d_->handle, &overlapped, &count, TRUE);
    }
    bytes.resize(ok ? static_cast<qsizetype>(count) : 0);
    return bytes;
}

void Win32SerialBackend::lose(unsigned long systemError) {
    if (!isOpen()) {
        return;
    }
    // The error is set and the port closed before the signal, so a listener finds it closed and
    // may open it again. The check above makes a second report, such as a queued one from write(),
    // do nothing.
    fail(deviceExists(device_) ? CommError::IoFailure : CommError::NoSuchDevice, systemError);
    close();
    emit deviceLost();
}

void Win32SerialBackend::fail(CommError error, unsigned long systemError) {
    setError(error, systemText(static_cast<DWORD>(systemError)));
}

} // namespace serial
