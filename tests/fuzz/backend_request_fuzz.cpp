// Back-end request handling: the framing of raw HTTP bytes, and each operation's JSON body with
// and without a live session. The first byte picks the operation.
#include "fuzz/fuzz_support.h"
#include "services/backend/backend_service.h"
#include "services/backend/backend_store.h"
#include "services/backend/embedded_backend.h"
#include "services/backend/request_framing.h"

using namespace services::backend;

namespace {
// Logs one device in to an embedded back-end when the first input arrives, then keeps that
// back-end and its ticket for the whole process, so state can carry over between inputs. Each
// input is used twice: whole for the framing, then without its first byte as an operation's body.
// A complete frame must fit the input, and an answer needs a body and a status from 200 to 599.
struct Backend {
  std::shared_ptr<EmbeddedBackend> backend;
  std::string ticket;
  Backend() {
    backend = EmbeddedBackend::Open(fuzz::Scratch() + "/backend.sqlite");
    backend->store().passwordIterations = 1;
    auto login = backend->service().Handle("LoginWithAndroidDeviceID", "",
                                           R"({"AndroidDeviceId":"fuzz-device","CreateAccount":true})");
    auto at = login.body.find("\"SessionTicket\":\"");
    if (at != std::string::npos) {
      // 17 is the length of the searched text, so the ticket starts just past its opening quote.
      at += 17;
      ticket = login.body.substr(at, login.body.find('"', at) - at);
    }
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  static Backend b;
  if (aSize == 0) return 0;
  std::string raw = fuzz::Text(aData, aSize);
  Frame frame = FrameRequest(raw, 4 * 1024 * 1024);
  if (frame.state == Frame::State::Complete) fuzz::Check(frame.size > 0 && frame.size <= raw.size());

  const auto& operations = BackendService::Operations();
  const std::string& operation = operations[aData[0] % operations.size()];
  // With 10 operations, bytes 3 and 13 both pick operation 3, but 13 / 10 is odd and sends no
  // ticket.
  bool withSession = (aData[0] / operations.size()) % 2 == 0;
  std::string body = fuzz::Text(aData + 1, aSize - 1);
  auto answer = b.backend->service().Handle(operation, withSession ? b.ticket : "", body, "http://127.0.0.1:1",
                                            "192.0.2.1");
  fuzz::Check(answer.httpStatus >= 200 && answer.httpStatus < 600 && !answer.body.empty());
  return 0;
}
