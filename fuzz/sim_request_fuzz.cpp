// The simulated service's request handling: routing, query and path
// decoding, JSON bodies and multipart uploads, for a signed-in user.
#include "app.h"
#include "fuzz_input.h"
#include "multipart.h"

#include <memory>
#include <sodium.h>

namespace {

// The target keeps one Service for the whole run, so what a request changes in the app is still
// there for the next input.
struct Service {
    std::unique_ptr<sim::App> app;
    std::string token;
    int64_t now = 1797250000000;

    Service()
    {
        fuzz::require(sodium_init() >= 0);
        sim::Options options;
        options.matches = 60;
        options.controls = true;
        // The clock reads now through this, so the Service must stay at one address. now already
        // has its start value here, because field initialisers run before the constructor body.
        app = std::make_unique<sim::App>(options, std::nullopt, [this] { return now; });
        app->set_public_base("http://127.0.0.1:9");
        sim::HttpRequest login;
        login.method = "POST";
        login.path = "/api/vuvidere/auth/login";
        login.body = R"({"account":"demo","password":"demo1234"})";
        login.content_type = "application/json";
        auto reply = sim::Json::parse(app->handle(login).body, nullptr, false);
        token = reply["data"]["accessToken"].get<std::string>();
    }
};

}

// Input: "METHOD TARGET\nCONTENT-TYPE\nBODY".
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static Service service;
    auto text = fuzz::as_text(data, size);
    auto line_end = text.find('\n');
    auto request_line = text.substr(0, line_end);
    // The npos check matters: npos + 1 wraps to 0, and substr would hand the request line back as
    // the rest. As an example, "POST /a?b=1\ntext/plain\nhi" gives method POST, path /a, query
    // b=1, type text/plain and body hi.
    auto rest = line_end == std::string_view::npos ? std::string_view {} : text.substr(line_end + 1);
    auto type_end = rest.find('\n');

    sim::HttpRequest request;
    auto space = request_line.find(' ');
    request.method = std::string(request_line.substr(0, space));
    auto target = space == std::string_view::npos ? std::string_view {} : request_line.substr(space + 1);
    auto question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos)
        request.query = std::string(target.substr(question + 1));
    request.content_type = std::string(rest.substr(0, type_end));
    if (type_end != std::string_view::npos)
        request.body = std::string(rest.substr(type_end + 1));
    request.authorization = "Bearer " + service.token;
    // Controls stay out: they reshape the world the rest of the run relies on.
    if (request.path.rfind("/__control", 0) == 0)
        return 0;

    auto response = service.app->handle(request);
    fuzz::require(response.status >= 100 && response.status < 600);
    // Simulated time moves one second per handled request, so each input sees a later clock than
    // the one before.
    service.now += 1000;

    // The multipart parser runs on the body here whatever route the request took, so it gets input
    // even when the path matched nothing.
    if (auto boundary = sim::multipart_boundary(request.content_type))
        (void)sim::parse_multipart(request.body, *boundary);
    return 0;
}
