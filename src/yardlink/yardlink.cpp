// The IOCL_* exports: argument checks, the connection look-up, one operation per call
// and the result codes.
#include "yardlink/yardlink.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <new>

#include "KfsClient.h"
#include "yardlink/settings.h"
#include "yardlink_log.h"

using BASE_IO::KfsClient;
using BASE_IO::KfsClientTable;
using sendImgInfo::ProtocolMessage;

namespace yardlink {

void LogFormat(int level, const char* file, int line, const char* format, ...) {
    if (!qlog::enabled(level)) return;  // nothing is formatted for a line nobody keeps
    // vsnprintf cuts a longer line at 1023 characters and still terminates it.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes in as an argument, not as the format, so a percent sign in an address
    // or a message is not interpreted a second time.
    qlog::log(level, "yardlink", "[%s-%d] %s", file, line, text);
}

}  // namespace yardlink

namespace {

// The texts of one synchronous export.
struct ExportTexts {
    // Selects the wording of the failure and closing log lines. kRegister also changes the
    // behaviour: SyncRequest then leaves the server's payload field in the reply as it came.
    enum Kind { kSend, kFixedCharge, kRegister };
    const char* name;   // log name, e.g. "SendTempCharge"
    const char* alloc;  // text when the operation cannot be allocated
    const char* field;  // payload field in lower case
    Kind kind = kSend;
};

// The key's user pointer in the texts that print it as a number.
int UserAsInt(void* user) {
    // The step through intptr_t is needed because a pointer wider than int cannot be cast to it
    // directly. Where pointers have 64 bits, typically the low 32 remain: 0x100000005 prints as 5.
    // The number is therefore fit for a log line, not for identifying the user.
    return static_cast<int>(reinterpret_cast<intptr_t>(user));
}

template <class Op>
std::unique_ptr<Op> NewOp(KfsClient& client, const typename Op::PayloadType& data) {
    // Memory can run out in two ways: the nothrow new yields null for the operation itself, while
    // an allocation inside its constructor may still throw. Both end as a null result, which the
    // caller turns into code 3. The operation keeps a reference to `data`, so it must not outlive
    // the caller's payload.
    try {
        return std::unique_ptr<Op>(new (std::nothrow) Op(client.NextSeqId(), data));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The common path of IOCL_Register and the payload sends. Op supplies the payload type and the
// accessor of its field, `t` the log texts. The checks run in the order 1, 22, 3, so a call with a
// null argument or an unknown key uses up no sequence number.
template <class Op>
int SyncRequest(const ExportTexts& t, const char* address, int port, void* user,
                const typename Op::PayloadType* pData, ProtocolMessage* pRet) {
    const char* name = t.name;
    const bool reg = t.kind == ExportTexts::kRegister;
    YLOGF(3, "%s - Begin", name);
    if (!address || !user || !pData || !pRet) {
        // Passing a null pointer to %s is undefined, hence the replacement text for the address.
        // The %p arguments may be null.
        YLOGF(5, "%s fail, param input error,address[%s],port[%d],user[%p], pData[%p], pRet[%p].", name,
              address ? address : "(null)", port, user, static_cast<const void*>(pData),
              static_cast<void*>(pRet));
        return 1;
    }
    // This shared pointer keeps the client alive until the call returns, even if another thread
    // removes the connection from the table meanwhile. It is declared before the operation, so on
    // every return path the operation is destroyed first.
    std::shared_ptr<KfsClient> client = KfsClientTable::Instance().Find(address, port, user);
    if (!client) {
        if (reg)
            YLOGF(5, "%s fail, cannot find the connection,address: %s,port: %d,user = %d", name, address,
                  port, UserAsInt(user));
        else
            YLOGF(5, "%s fail, cannot find the connection,address: %s,port: %d,user = %p", name, address,
                  port, user);
        return 22;
    }
    std::unique_ptr<Op> op = NewOp<Op>(*client, *pData);
    if (!op) {
        YLOG(5, "[errorcode=%d], %s", 3, t.alloc);
        return 3;
    }
    // The reply is collected in a local message, so that a failed exchange, such as a time-out
    // with 23, leaves *pRet untouched.
    ProtocolMessage reply;
    int error = 0;
    // `error` is only logged, and only when `result` is not 0. A server that answers with an error
    // code still gives the caller 0 here and the code inside *pRet.
    const int result = client->DoOpSync(op.get(), &reply, &error);
    if (result != 0) {
        // Widened to long long to match %lld, because int64_t is plain long on some platforms.
        const long long seq = op->seq;
        switch (t.kind) {
            case ExportTexts::kRegister:
                YLOGF(5, "%s fail, ret[%d], error[%d].", name, result, error);
                break;
            case ExportTexts::kFixedCharge:
                YLOGF(5, "%s fail, ret[%d], error[%d], sequence[%lld].", name, result, error, seq);
                break;
            case ExportTexts::kSend:
                YLOGF(5, "%s DoOpSync fail. ret[%d], error[%d], sequence[%lld].", name, result, error, seq);
                break;
        }
        return result;
    }
    // The reply was parsed and checked on arrival; an empty one (another request's sequence
    // number) has no header and is refused as unparseable.
    if (!reply.IsInitialized()) {
        // Both formats take exactly one argument, the name; a changed text must keep that.
        YLOGF(5, reg ? "%s fail, ParseFromString fail." : "%s ParseFromString fail.", name);
        pRet->Clear();
        return 13;
    }
    // Swapping hands over the reply without copying it. What *pRet held before moves into the
    // local message and goes away when the function returns.
    pRet->Swap(&reply);
    if (!reg) {
        // The caller gets the server's header and response with its own payload.
        auto* field = (pRet->*Op::kAccessor)();
        // The accessor is a mutable_ function, which creates the field when the reply lacks it.
        // After a successful send the field is therefore present in *pRet even if the server sent
        // none.
        if (!field) {
            YLOGF(5, "%s mutable_%s fail.", name, t.field);
            return 3;
        }
        // If the caller's payload is this very field, clearing it would wipe the source before the
        // copy, so it is left as it is.
        if (field != pData) {
            // MergeFrom appends repeated elements and keeps fields that the source leaves unset.
            // Without the Clear, two entries from the server and three from the caller would
            // become five.
            field->Clear();
            field->MergeFrom(*pData);
        }
    }
    op.reset();
    switch (t.kind) {
        case ExportTexts::kRegister:
            YLOG(3, "Register server - End");
            break;
        case ExportTexts::kFixedCharge:
            YLOG(3, "Send fixed charge - End");
            break;
        case ExportTexts::kSend:
            YLOGF(3, "%s - End", name);
            break;
    }
    return 0;
}

}  // namespace

extern "C" {

int IOCL_Init(int n) {
    // Makes the table exist before the network library starts.
    KfsClientTable::Instance();
    // If this is the first use of the settings, it also reads the environment. A malformed key
    // variable then gives two log lines: the refusal, and this warning, since a refused key does
    // not count as set.
    if (!yardlink::ChannelKeyWasSet())
        YLOG(4,
             "The channel key was never set: the placeholder key is used, which only the sample platform "
             "server (tools/platform_server) has. For a real platform server set the environment variable "
             "YARDLINK_CHANNEL_KEY to its key (32 hex digits) where the control starts, for example "
             "export YARDLINK_CHANNEL_KEY=00112233445566778899aabbccddeeff before ./run.sh.");
    // The result goes to the host unchanged, so a non-zero value is the network library's own and
    // not one of the codes of the other calls.
    return BASE_IO::Init_net(n, 1, 0x100000);
}

int IOCL_Unit() {
    KfsClientTable::Instance();
    BASE_IO::UnInit_net();
    return 0;
}

int IOCL_ConnSer(const char* address, int port, void* user, IOCL_MsgCallBack callback) {
    YLOG(3, "ConnSer - Begin");
    if (!callback || !address || !user) {
        YLOG(5, "ConnSer fail. Param input error,address: %s,port: %d,user = %p",
             address ? address : "(null)", port, user);
        return 1;
    }
    // The port and an empty address are not tested above; they come back from here as a null
    // client, like any other connect that could not be started, and give 22.
    std::shared_ptr<KfsClient> client =
        KfsClientTable::Instance().FindOrCreate(address, port, user, callback);
    if (!client) {
        YLOG(5, "ConnSer fail. Cannot find the connection,address: %s,port: %d,user = %p", address, port,
             user);
        return 22;
    }
    // Replaces the callback of an entry that was already in the table. FindOrCreate receives the
    // same pointer for a connection it has to open. When two calls for one key overlap, the later
    // SetCallback wins.
    client->impl().SetCallback(callback);
    YLOG(3, "ConnSer - End, address: %s,port: %d.", address, port);
    return 0;
}

int IOCL_DisConnSer(const char* address, int port, void* user) {
    YLOG(3, "DisConnSer - Begin");
    if (!address || !user) {
        YLOG(5, "DisConnSer fail. Param input error,address: %s,port: %d,user = %p",
             address ? address : "(null)", port, user);
        return 1;
    }
    // Nothing is reported about whether the key was found, so disconnecting twice returns 0 both
    // times.
    KfsClientTable::Instance().Remove(address, port, user);
    YLOG(3, "DisConnSer - end, address[%s],port[%d].return[%d]", address, port, 0);
    return 0;
}

int IOCL_Heartbeat(const char* address, int port, void* user) {
    YLOG(3, "Heartbeat - Begin");
    if (!address || !user) {
        YLOG(5, "Heartbeat fail, param input error,address[%s],port[%d],user[%p].",
             address ? address : "(null)", port, user);
        return 1;
    }
    std::shared_ptr<KfsClient> client = KfsClientTable::Instance().Find(address, port, user);
    if (!client) {
        YLOG(5, "Heartbeat fail, cannot find the connection,address: %s,port: %d,user = %d", address, port,
             UserAsInt(user));
        return 22;
    }
    // A heartbeat has no payload and its operation no PayloadType, so NewOp cannot build it.
    std::unique_ptr<BASE_IO::stHeartBeat2Server> op(new (std::nothrow)
                                                        BASE_IO::stHeartBeat2Server(client->NextSeqId()));
    if (!op) {
        YLOG(5, "[errorcode=%d], %s", 3, "Heartbeat fail, new Register2Server fail.");
        return 3;
    }
    ProtocolMessage message;
    int error = 0;
    int result = client->DoOpSync(op.get(), &message, &error);
    // Stricter than SyncRequest: an error code in the reply also counts as failure. With result 0
    // and error 7 a send returns 0, but a heartbeat returns -1. A time-out (23) or an unwritten
    // request (2) becomes -1 too, so a 2 from this function means only a reply with the wrong
    // command.
    if (result != 0 || error != 0) {
        YLOG(5, "Heartbeat fail, sequence[%lld].", static_cast<long long>(op->seq));
        result = -1;
    } else if (!message.IsInitialized()) {
        // Tested before the command is read: without a header, header() returns a default
        // instance, whose command says nothing about the reply.
        YLOG(5, "Heartbeat fail, ParseFromString fail.");
        result = 13;
    } else if (message.header().command() != sendImgInfo::HEARTBEAT_RESP) {
        YLOG(5, "Heartbeat fail.HEARTBEAT_RESP != pmsg.header().command");
        result = 2;
    }
    op.reset();
    YLOG(3, "Heartbeat - End");
    return result;
}

int IOCL_Register(const char* address, int port, void* user, const sendImgInfo::LoginReq* pData,
                  ProtocolMessage* pRet) {
    // Register skips the payload copy, so the field name given here is not printed.
    static const ExportTexts t{"Register", "Register fail, new Register2Server fail.", "loginreq",
                               ExportTexts::kRegister};
    return SyncRequest<BASE_IO::stRegister2Server>(t, address, port, user, pData, pRet);
}

// Each use defines one export with its own static texts, built on the first call. The field name
// comes from the operation itself, so the log names the field that the accessor reaches. Payload
// must be the operation's own PayloadType, otherwise the call to SyncRequest does not compile.
#define YARDLINK_SEND(Export, Op, Payload, Name, Alloc, Kind)                                \
    int Export(const char* address, int port, void* user, const sendImgInfo::Payload* pData, \
               ProtocolMessage* pRet) {                                                      \
        static const ExportTexts t{Name, Alloc, BASE_IO::Op::kField, ExportTexts::Kind};     \
        return SyncRequest<BASE_IO::Op>(t, address, port, user, pData, pRet);                \
    }

// Four log names differ from their exports, which matters when searching a log: IOCL_SendPassCar
// writes SendNormalCar, IOCL_SendParkingPlace SendParkingCount, IOCL_SendParkingInfo SendParkInfo
// and IOCL_SendUploadCaptureImg SendCaptureImg.
YARDLINK_SEND(IOCL_SendFixedCharge, stFixedCharge, FixedChargeMsg, "SendFixedCharge",
              "SendFixedCharge fail, new stFixedCharges fail.", kFixedCharge)
YARDLINK_SEND(IOCL_SendTempCharge, stTempCharge, TempChargeMsg, "SendTempCharge",
              "SendTempCharge fail, new stTempCharge fail.", kSend)
YARDLINK_SEND(IOCL_SendPassCar, stPassCar, PassCarMsg, "SendNormalCar",
              "SendNormalCar fail, new stNormalCar fail.", kSend)
YARDLINK_SEND(IOCL_SendAbnormalCar, stAbnormalCar, AbnormalCarMsg, "SendAbnormalCar",
              "SendAbnormalCar fail, new stTempCharge fail.", kSend)
YARDLINK_SEND(IOCL_SendParkingPlace, stParkingPlace, ParkingPlaceMsg, "SendParkingCount",
              "SendParkingCount fail, new stParkingCount fail.", kSend)
YARDLINK_SEND(IOCL_SendParkingInfo, stParkingInfo, ParkingInfoMsg, "SendParkInfo",
              "SendParkInfo fail, new stParkInfo fail.", kSend)
YARDLINK_SEND(IOCL_SendFixedCar, stFixedCar, FixedCarMsg, "SendFixedCar",
              "SendFixedCar fail, new stFixedCar fail.", kSend)
YARDLINK_SEND(IOCL_SendRealTime, stRealTime, RealTimeMsg, "SendRealTime",
              "SendRealTime fail, new stRealTime fail.", kSend)
YARDLINK_SEND(IOCL_SendCameraInfo, stCameraInfo, MonitorInfoMsg, "SendCameraInfo",
              "SendCameraInfo fail, new stCameraInfo fail.", kSend)
YARDLINK_SEND(IOCL_SendUploadCaptureImg, stUploadCaptureImg, UploadImgMsg, "SendCaptureImg",
              "SendCaptureImg fail, new stCaptureImg fail.", kSend)
YARDLINK_SEND(IOCL_SendSecuritySysState, stSecuritySysState, SecuritySysState, "SendSecuritySysState",
              "SendSecuritySysState fail, new stSecuritySysState fail.", kSend)
YARDLINK_SEND(IOCL_SendPlayview, stPreview, PlayViewParamMsg, "SendPlayview",
              "SendPlayview fail, new stPreview fail.", kSend)
YARDLINK_SEND(IOCL_SendPTZControl, stPTZControl, PTZCtrlParamMsg, "SendPTZControl",
              "SendPTZControl fail, new stPTZControl fail.", kSend)
#undef YARDLINK_SEND

int IOCL_SendResponse(const char* address, int port, void* user, const ProtocolMessage* pData) {
    YLOG(3, "SendResponse - Begin");
    if (!address || !user || !pData) {
        YLOG(5, "SendResponse fail, param input error,address[%s],port[%d],user[%p], pData[%p].",
             address ? address : "(null)", port, user, static_cast<const void*>(pData));
        return 1;
    }
    std::shared_ptr<KfsClient> client = KfsClientTable::Instance().Find(address, port, user);
    if (!client) {
        YLOG(5, "SendResponse fail, cannot find the connection,address: %s,port: %d,user = %p", address, port,
             user);
        return 22;
    }
    std::unique_ptr<BASE_IO::stResponse2Server> op;
    try {
        // The new number serves the failure line below; the message goes out with the seqId its
        // caller put in it, which is how an answer matches the server's request. The operation
        // refers to *pData, so the caller must leave that message unchanged until this call
        // returns.
        op.reset(new (std::nothrow) BASE_IO::stResponse2Server(client->NextSeqId(), *pData));
    } catch (const std::bad_alloc&) {
    }
    if (!op) {
        YLOG(5, "[errorcode=%d], %s", 3, "SendResponse fail, new stResponse2Server fail.");
        return 3;
    }
    const int result = client->DoOpSend(op.get());
    // Every failure of the send becomes -1 for the caller; the underlying code appears only in the
    // log.
    if (result != 0) {
        YLOG(5, "SendResponse DoOpSend fail. return[%d], sequence[%lld].", result,
             static_cast<long long>(op->seq));
        return -1;
    }
    YLOG(3, "SendResponse - End");
    return 0;
}

}  // extern "C"
