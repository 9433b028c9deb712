// The link calls' HTTP rules against the development service, and the readers of their
// replies: error bodies by status and code with the texts the person sees, full-account
// lists, poll replies, status replies, the probe and the link device record.
#include <gtest/gtest.h>

#include "identity_fixtures.hpp"
#include "loopback_service.hpp"
#include "velqa-store-net/device/link_protocol.hpp"

namespace velqa::storenet {
namespace {

// libcurl ignores a length past 64 bits and reads to the close: a length not announced.
constexpr const char* kLinkUnannounced = "184467440737095516160";

// The endpoint is built from the address of the running service, so service has to stay declared
// before it. Each test makes its own rig and with it starts from an empty request list and no
// faults.
struct LinkRig {
    std::unique_ptr<devservice::DevService> service = testing::start_loopback_service();
    ServiceEndpoint endpoint = *service_endpoint_for_base_url(service->address());
};

// Each case breaks one rule of post_link_json: the path, the token's length or characters, or the
// body's length. The refusal has to come as RequestRefused, a kind of its own, and before anything
// reaches the service.
TEST(LinkPost, RefusedRequestsAreNotSent) {
    LinkRig rig;
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> token;
        std::string body;
    };
    // The body's wrapping takes 8 bytes, 6 before the x's and 2 after: 8 + 4,089 = 4,097 is one
    // too many, while the 4,088 used further down gives exactly 4,096. An empty token is refused
    // too; a call without a token passes nullopt instead.
    const std::vector<Case> cases = {
        {"another path", "/v1/link/other", std::nullopt, "{}"},
        {"a devices path", "/v1/devices", std::nullopt, "{}"},
        {"token of 8,193 bytes", "/v1/link/lookup", std::string(8193, 'a'), "{}"},
        {"token with a space", "/v1/link/lookup", "v1.a b.c", "{}"},
        {"empty token", "/v1/link/lookup", "", "{}"},
        {"body of 4,097 bytes", "/v1/link/start", std::nullopt, "{\"a\":\"" + std::string(4089, 'x') + "\"}"},
    };
    for (const auto& c : cases) {
        const auto got = post_link_json(rig.endpoint, c.path, c.token, c.body);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().kind, ServiceCallKind::RequestRefused) << c.name;
    }
    EXPECT_TRUE(rig.service->requests().empty());
    // 8,192 bytes of token and 4,096 of body go out.
    EXPECT_TRUE(post_link_json(rig.endpoint, "/v1/link/poll", std::nullopt,
                               "{\"a\":\"" + std::string(4088, 'x') + "\"}"));
    // The one request counted here also shows that the service does record what it gets, which
    // gives the empty list above its meaning.
    EXPECT_EQ(rig.service->requests().size(), 1u);
}

TEST(LinkPost, RedirectsLimitsAndRetryAfter) {
    LinkRig rig;
    devservice::Fault redirect;
    redirect.path = "/v1/link/poll";
    redirect.redirect = "http://127.0.0.1:1/v1/link/poll";
    rig.service->add_fault(redirect);
    // The redirect is reported as a failure and not followed. The detail tells transport failures
    // apart: 14 for this one, 13 for the body cut short at the end of this test.
    const auto moved = device_link_request(rig.endpoint, kLinkPollPath, std::nullopt, "{}");
    EXPECT_EQ(moved.error().kind, LinkErrorKind::Transport);
    EXPECT_EQ(moved.error().detail, 14u);
    EXPECT_EQ(rig.service->requests().size(), 1u);

    // An empty error means the call must succeed and hand back the status and the whole body; an
    // empty content_length leaves the header to the service.
    struct Case {
        const char* name;
        std::uint16_t status;
        std::uint64_t bytes;
        std::optional<std::string> content_length;
        std::optional<ServiceCallKind> error;
    };
    // The limit depends on the status: 8,192 bytes for a 200 and 4,096 for a 400. Each is tried at
    // the limit and one byte over. The unannounced rows repeat this with a length the client
    // cannot use, so the excess has to be found by counting the bytes as they arrive.
    const std::vector<Case> cases = {
        {"2xx at its limit", 200, 8192, std::nullopt, std::nullopt},
        {"2xx over its limit", 200, 8193, std::nullopt, ServiceCallKind::BadResponse},
        {"2xx over, length unannounced", 200, 8193, kLinkUnannounced, ServiceCallKind::BadResponse},
        {"2xx at, length unannounced", 200, 8192, kLinkUnannounced, std::nullopt},
        {"error at its limit", 400, 4096, std::nullopt, std::nullopt},
        {"error over its limit", 400, 4097, std::nullopt, ServiceCallKind::BadResponse},
        {"error over, length unannounced", 400, 4097, kLinkUnannounced, ServiceCallKind::BadResponse},
    };
    for (const auto& c : cases) {
        devservice::Fault f;
        f.path = "/v1/link/poll";
        f.status = c.status;
        f.body_bytes = c.bytes;
        f.content_length = c.content_length;
        rig.service->add_fault(f);
        const auto got = post_link_json(rig.endpoint, kLinkPollPath, std::nullopt, "{}");
        if (c.error) {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error().kind, *c.error) << c.name;
        } else {
            ASSERT_TRUE(got) << c.name;
            // A 400 within its limit is a result here and not an error: post_link_json passes the
            // status on, and turning it into a LinkError is left to device_link_request.
            EXPECT_EQ(got->status, c.status) << c.name;
            EXPECT_EQ(got->body.size(), c.bytes) << c.name;
        }
    }

    // A wait is kept up to 3,600 seconds. A longer one or one that is not a number is dropped, not
    // cut down to the limit, and the reply still counts as RateLimited, so a caller must cope with
    // having no wait at all.
    for (const auto& [header, seconds] : std::vector<std::pair<std::string, std::optional<std::uint64_t>>>{
             {"30", 30}, {"3600", 3600}, {"3601", std::nullopt}, {"soon", std::nullopt}}) {
        devservice::Fault f = testing::reply("/v1/link/poll", 429, "{\"error\":{\"code\":\"slow_down\"}}", 1);
        f.headers = {{"Retry-After", header}};
        rig.service->add_fault(f);
        const auto got = device_link_request(rig.endpoint, kLinkPollPath, std::nullopt, "{}");
        EXPECT_EQ(got.error().kind, LinkErrorKind::RateLimited) << header;
        EXPECT_EQ(got.error().retry_after_s, seconds) << header;
    }
    // A body cut short is a transport failure.
    devservice::Fault cut = testing::reply("/v1/link/poll", 200, std::string(600, ' ') + "{}", 1);
    // The body is 602 bytes, far below the 8,192 limit, so the failure can only come from the
    // early close and not from its size.
    cut.early_close = true;
    rig.service->add_fault(cut);
    const auto broken = device_link_request(rig.endpoint, kLinkPollPath, std::nullopt, "{}");
    EXPECT_EQ(broken.error().kind, LinkErrorKind::Transport);
    EXPECT_EQ(broken.error().detail, 13u);
}

// The code is put in as it stands, without JSON escaping, so it must hold no quotes or
// backslashes.
std::string link_err_body(std::string_view code) { return "{\"error\":{\"code\":\"" + std::string(code) + "\"}}"; }

TEST(LinkErrors, EveryStatusAndCodeGivesItsKindAndText) {
    using K = LinkErrorKind;
    // Shared by Unsupported and Unavailable: a service without the link routes and one that has
    // them switched off read the same to the person.
    const std::string_view not_ready =
        "Đăng nhập bằng thiết bị khác chưa sẵn sàng. Hãy đăng nhập bằng Google hoặc Apple.";
    const std::string_view used = "Mã này đã được dùng. Hãy tạo mã mới nếu cần.";
    const std::string_view proof =
        "Chưa xác minh được khóa thiết bị. Hãy tạo mã mới và thử lại; dữ liệu trên máy vẫn được giữ.";
    const std::string_view no_server = "Chưa kết nối được máy chủ. Hãy kiểm tra kết nối và thử lại.";
    struct Case {
        std::uint16_t status;
        std::string body;
        K kind;
        std::string_view text;
    };
    // Status and code are matched together: link_denied is Denied with 403 but plain HttpStatus
    // with 401. 410 and 429 go by the status alone, so an empty, unknown or unreadable body does
    // not matter there. A 404 without a known code means that the service has no such call, which
    // differs from link_not_found, where the call exists and the code does not. What matches
    // nothing becomes HttpStatus.
    const std::vector<Case> cases = {
        {401, link_err_body("reauth_required"), K::ReauthRequired,
         "Hãy xác minh lại tài khoản trước khi cho phép thiết bị mới."},
        {403, link_err_body("device_proof_invalid"), K::DeviceProofInvalid, proof},
        {403, link_err_body("link_code_invalid"), K::CodeMismatch,
         "Mã không khớp yêu cầu đăng nhập. Hãy nhập lại mã trên thiết bị mới."},
        {403, link_err_body("identity_required"), K::IdentityRequired,
         "Tài khoản cần liên kết Google hoặc Apple trước khi thêm thiết bị."},
        {403, link_err_body("link_denied"), K::Denied, "Yêu cầu đăng nhập đã bị từ chối."},
        {403, link_err_body("link_locked"), K::Locked,
         "Mã bị khóa vì nhập sai quá nhiều lần. Hãy tạo mã mới trên thiết bị mới."},
        {404, link_err_body("link_not_found"), K::CodeNotFound,
         "Không tìm thấy mã này. Hãy kiểm tra 8 ký tự trên thiết bị mới hoặc tạo mã mới."},
        {404, "", K::Unsupported, not_ready},
        {404, link_err_body("nope"), K::Unsupported, not_ready},
        {409, "{\"error\":{\"code\":\"device_limit\"},\"max_devices\":3}", K::DeviceLimit,
         "Tài khoản đã đủ 3 thiết bị. Trên thiết bị đã đăng nhập, mở Cài đặt › Tài khoản › Thiết bị học để gỡ "
         "một máy cũ rồi cho phép lại."},
        {409, link_err_body("link_consumed"), K::Consumed, used},
        {409, link_err_body("link_approved"), K::AlreadyApproved, used},
        {410, "", K::Expired, "Mã đã hết hạn. Hãy tạo mã mới trên thiết bị mới."},
        {410, link_err_body("whatever"), K::Expired, "Mã đã hết hạn. Hãy tạo mã mới trên thiết bị mới."},
        {429, "not json", K::RateLimited, "Đang có nhiều yêu cầu. Hãy chờ một lát rồi thử lại."},
        {503, link_err_body("devices_unavailable"), K::Unavailable, not_ready},
        {503, link_err_body("device_link_unavailable"), K::Unavailable, not_ready},
        {503, link_err_body("maintenance"), K::HttpStatus, no_server},
        {403, link_err_body("unknown"), K::HttpStatus, no_server},
        {401, link_err_body("link_denied"), K::HttpStatus, no_server},
        {500, "", K::HttpStatus, no_server},
        {400, link_err_body("invalid_request"), K::HttpStatus, no_server},
    };
    for (const auto& c : cases) {
        const LinkError e = parse_link_error(c.status, c.body, std::nullopt);
        EXPECT_EQ(e.kind, c.kind) << c.status << " " << c.body;
        // The text is chosen from the kind alone, so the 3 in the full-account text is fixed
        // wording and not the reply's max_devices. A change of the device limit has to change both
        // this text and the reader, which refuses a max_devices of 4.
        EXPECT_EQ(link_error_text(e.kind), c.text) << c.status << " " << c.body;
        if (c.kind == K::HttpStatus) {
            // The status is what tells the replies gathered under HttpStatus apart, so it must be
            // kept.
            EXPECT_EQ(e.status, c.status);
        }
    }
    // The kinds no status gives, and the one that shows nothing.
    const std::vector<std::pair<K, std::string_view>> rest = {
        {K::Transport, no_server}, {K::InvalidCode, no_server},   {K::WorkerUnavailable, no_server},
        {K::InvalidReply, proof},  {K::Mismatch, proof},          {K::Identity, proof},
        {K::IdentityCheck, proof}, {K::Superseded, std::string_view()},
    };
    // Superseded gives an empty text, so a caller that shows errors has to be ready for a kind
    // with nothing to show.
    for (const auto& [kind, text] : rest) EXPECT_EQ(link_error_text(kind), text) << int(kind);
}

TEST(LinkErrors, AFullAccountCarriesItsDevicesOrIsAnInvalidReply) {
    // Sixteen bytes take 22 base64url characters, and the last one carries only two bits of them.
    // Ending in A leaves its four spare bits zero, whatever letter fills the rest. The letter A
    // itself gives an id of all zeros, which one of the invalid cases below relies on.
    const auto hint = [](int slot, char id) {
        return "{\"device_id\":\"" + std::string(21, id) + "A\",\"label\":\"Máy cũ\",\"registered_ms\":7,\"epoch\":2,"
               "\"slot\":" + std::to_string(slot) + "}";
    };
    // max and devices are pasted in as raw JSON, so a case can send null where a number or a list
    // belongs.
    const auto body = [](const std::string& devices, std::string max) {
        return "{\"error\":{\"code\":\"device_limit\"},\"devices\":" + devices + ",\"max_devices\":" + max + "}";
    };
    // Slot 2 is sent before slot 1, so a reader that sorted the list would fail the checks below.
    const LinkError full = parse_link_error(409, body("[" + hint(2, 'B') + "," + hint(1, 'C') + "]", "3"), 9);
    ASSERT_EQ(full.kind, LinkErrorKind::DeviceLimit);
    EXPECT_EQ(full.max_devices, 3);
    ASSERT_EQ(full.devices.size(), 2u);
    EXPECT_EQ(full.devices[0].slot, 2);  // in the reply's order
    EXPECT_EQ(full.devices[0].label, "Máy cũ");
    EXPECT_EQ(full.devices[1].epoch, 2);
    // The list may be null, or absent as in the table of the test above, and the reply still
    // counts as a full account. max_devices may not: without it the reply is invalid.
    EXPECT_EQ(parse_link_error(409, body("null", "3"), std::nullopt).kind, LinkErrorKind::DeviceLimit);

    // In order: a limit other than 3, four devices where three fit, slot 0, an id of all zeros, a
    // null limit and a missing one. The first five keep the rest of the body well formed; four
    // devices cannot have distinct slots from 1 to 3, so that case repeats slot 1.
    const std::vector<std::string> invalid = {
        body("[" + hint(1, 'B') + "]", "4"),
        body("[" + hint(1, 'B') + "," + hint(2, 'C') + "," + hint(3, 'D') + "," + hint(1, 'E') + "]", "3"),
        body("[" + hint(0, 'B') + "]", "3"),
        body("[" + hint(1, 'A') + "]", "3"),
        body("[" + hint(1, 'B') + "]", "null"),
        "{\"error\":{\"code\":\"device_limit\"},\"devices\":[]}",
    };
    // Once the code says device_limit, a bad list makes the whole reply invalid; it is not passed
    // on as a full account with the bad devices left out.
    for (const auto& b : invalid) EXPECT_EQ(parse_link_error(409, b, std::nullopt).kind, LinkErrorKind::InvalidReply) << b;
    // A body that does not parse has no code at all.
    EXPECT_EQ(parse_link_error(409, "{\"error\":{\"code\":\"device_limit\"},\"max_devices\":3,\"max_devices\":3}",
                               std::nullopt)
                  .kind,
              LinkErrorKind::HttpStatus);
}

// access and id are placed between quotes, while expires, linked, name and slot are raw JSON: a
// name must bring its own quotes, and null or 5 can be sent in its place. The refresh token has 43
// characters, the base64url length of 32 bytes, and ends in A so that its two spare bits are zero.
// The defaults make a reply that is accepted, so a case needs to change just the member it is
// about.
std::string link_approved_body(std::string access = "v1.abc.def", std::string expires = "900",
                               std::string id = "01ARZ3NDEKTSV4RRFFQ69G5FAV", std::string linked = "true",
                               std::string name = "\"Lan\"", std::string slot = "2") {
    return "{\"status\":\"approved\",\"access_token\":\"" + access + "\",\"access_expires_in\":" + expires +
           ",\"refresh_token\":\"" + std::string(42, 'r') + "A\",\"refresh_expires_ms\":1900000000000,\"user\":{\"id\":\"" +
           id + "\",\"display_name\":" + name + ",\"linked\":" + linked + "},\"device\":{\"epoch\":7,\"slot\":" +
           slot + ",\"existing\":false}}";
}

TEST(LinkPollReply, PendingIntervalsAndApprovedChecks) {
    const auto t0 = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    // An interval outside 1,000 to 60,000 ms is moved to the nearer end: 999 becomes 1,000 and
    // 90,000 becomes 60,000. A missing interval or one sent as text is still refused, as the
    // invalid table shows.
    for (const auto& [sent, want] : std::vector<std::pair<std::string, std::uint64_t>>{
             {"999", 1000}, {"1000", 1000}, {"2500", 2500}, {"60000", 60000}, {"90000", 60000}}) {
        const auto got = parse_link_poll_reply("{\"status\":\"pending\",\"poll_ms\":" + sent + "}", 5, t0, t0);
        ASSERT_TRUE(got && got->pending) << sent;
        EXPECT_EQ(got->pending->poll_ms, want) << sent;
    }
    // The first time is when the request began, the second when the answer came. The deadline
    // counts from the first: 900 s after t0, although 2 s have already gone. The same body
    // answered at t0 + 900 s is Expired, so the deadline itself is already too late.
    const auto ok = parse_link_poll_reply(link_approved_body(), 1'800'000'000'000, t0, t0 + std::chrono::seconds(2));
    ASSERT_TRUE(ok && ok->approved);
    EXPECT_EQ(ok->approved->display_name, "Lan");
    EXPECT_EQ(content::format_ulid(ok->approved->user_id), "01ARZ3NDEKTSV4RRFFQ69G5FAV");
    EXPECT_EQ(ok->approved->access_deadline, t0 + std::chrono::seconds(900));
    // The wall clock expiry comes from the milliseconds passed in: 1,800,000,000,000 + 900 ×
    // 1,000.
    EXPECT_EQ(ok->approved->access_expires_ms, 1'800'000'900'000);
    EXPECT_EQ(ok->approved->epoch, 7);
    EXPECT_EQ(ok->approved->slot, 2);
    for (const auto& name : {"null", "\"\"", "\"a\\u0007b\""}) {
        const auto unnamed = parse_link_poll_reply(link_approved_body("v1.a.b", "900", "01ARZ3NDEKTSV4RRFFQ69G5FAV",
                                                                      "true", name), 1, t0, t0);
        ASSERT_TRUE(unnamed && unnamed->approved) << name;
        EXPECT_EQ(unnamed->approved->display_name, "Tài khoản Tarsu") << name;
    }

    // Each row differs from an accepted reply in one point, which is why the rows repeat the
    // default values before the one they change. The lifetime may not be 0 or above 900 s, the
    // access token needs exactly three parts starting with v1, the user must be linked, and the id
    // must be an upper-case ULID that is not zero. A repeated member or text after the JSON also
    // makes the reply invalid.
    const std::vector<std::pair<const char*, std::string>> invalid = {
        {"expires 901", link_approved_body("v1.a.b", "901")},
        {"expires 0", link_approved_body("v1.a.b", "0")},
        {"not linked", link_approved_body("v1.a.b", "900", "01ARZ3NDEKTSV4RRFFQ69G5FAV", "false")},
        {"two parts", link_approved_body("v1.ab")},
        {"four parts", link_approved_body("v1.a.b.c")},
        {"no v1", link_approved_body("v2.a.b")},
        {"lower-case id", link_approved_body("v1.a.b", "900", "01arz3ndektsv4rrffq69g5fav")},
        {"zero id", link_approved_body("v1.a.b", "900", std::string(26, '0'))},
        {"slot 4", link_approved_body("v1.a.b", "900", "01ARZ3NDEKTSV4RRFFQ69G5FAV", "true", "null", "4")},
        {"name a number", link_approved_body("v1.a.b", "900", "01ARZ3NDEKTSV4RRFFQ69G5FAV", "true", "5")},
        {"other status", "{\"status\":\"done\"}"},
        {"pending without interval", "{\"status\":\"pending\"}"},
        {"interval as text", "{\"status\":\"pending\",\"poll_ms\":\"1000\"}"},
        {"status twice", "{\"status\":\"pending\",\"status\":\"pending\",\"poll_ms\":1000}"},
        {"trailing", "{\"status\":\"pending\",\"poll_ms\":1000}x"},
    };
    for (const auto& [name, body] : invalid)
        EXPECT_EQ(parse_link_poll_reply(body, 1, t0, t0).error().kind, LinkErrorKind::InvalidReply) << name;
    // The answer came too late for the access token it carries.
    EXPECT_EQ(parse_link_poll_reply(link_approved_body(), 1, t0, t0 + std::chrono::seconds(900)).error().kind,
              LinkErrorKind::Expired);
}

TEST(LinkReplies, StatusLookupAndTheLinkDeviceRecord) {
    const Id16 id = testing::id16(0x30);
    const std::string text = content::encode_b64url(id);
    // The status and the link id both have to match what the caller expects, so an answer about
    // another link is refused even when it says approved.
    EXPECT_TRUE(parse_link_status("{\"status\":\"approved\",\"link_id\":\"" + text + "\"}", "approved", id));
    EXPECT_FALSE(parse_link_status("{\"status\":\"denied\",\"link_id\":\"" + text + "\"}", "approved", id));
    EXPECT_FALSE(parse_link_status("{\"status\":\"approved\",\"link_id\":\"" + testing::b64url16(0x31) + "\"}",
                                   "approved", id));

    // The times are raw JSON numbers and server_ms stays at 1,000. The lifetime is expires less
    // created and may be 1 to 300,000 ms: 301,000 − 1,000 is just allowed, 301,001 is one too
    // long, and equal times leave nothing.
    const auto lookup = [&](std::string platform, std::string created, std::string expires) {
        return "{\"link_id\":\"" + text + "\",\"label\":\"Linux\",\"platform\":\"" + platform + "\",\"created_ms\":" +
               created + ",\"expires_ms\":" + expires + ",\"server_ms\":1000}";
    };
    const auto found = parse_link_lookup(lookup("linux", "1000", "301000"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->platform, std::uint8_t(content::DevicePlatform::Linux));
    EXPECT_EQ(found->link_id, id);
    EXPECT_FALSE(parse_link_lookup(lookup("beos", "1000", "2000")));
    EXPECT_FALSE(parse_link_lookup(lookup("linux", "1000", "1000")));
    EXPECT_FALSE(parse_link_lookup(lookup("linux", "1000", "301001")));
    // The lifetime of 2,000 ms would be allowed, so what is refused here is the creation time of
    // zero.
    EXPECT_FALSE(parse_link_lookup(lookup("linux", "0", "2000")));

    const LinkDevice record{1, std::string(testing::kService), testing::id16(2), testing::id16(3)};
    const std::string written = serialize_link_device(record);
    // Compared as exact text: the order of the members and the absence of spaces are part of what
    // is checked, so reordering the writer breaks this test even though the reader would still
    // accept the record.
    EXPECT_EQ(written, "{\"version\":1,\"service\":\"tarsu-content-local-v1\",\"owner\":\"" + testing::b64url16(2) +
                           "\",\"device\":\"" + testing::b64url16(3) + "\"}");
    // Reading takes the service name as well, and a record written for one service is refused when
    // another is asked for.
    EXPECT_EQ(parse_link_device(written, testing::kService), record);
    EXPECT_FALSE(parse_link_device(written, "tarsu-content-staging-v1"));
    std::string v2 = written;
    // The first "1," in the text is the version's; the service name also ends in 1, but a quote
    // follows it. Only that digit changes, so the refusal is due to the version alone.
    v2.replace(v2.find("1,"), 1, "2");
    EXPECT_FALSE(parse_link_device(v2, testing::kService));
}

TEST(LinkProbe, ReadsFourHundredAsOfferedAndFourOhFourAsNot) {
    LinkRig rig;
    // The probe gives a bool or an error, and comparing with true also fails on an error. The
    // service refuses the empty object with 400, which proves that the route is there and starts
    // no link.
    EXPECT_EQ(probe_device_link(rig.service->address()), true);  // the service's own 400 to {}
    rig.service->add_fault(testing::reply("/v1/link/poll", 404, "", 1));
    EXPECT_EQ(probe_device_link(rig.service->address()), false);
    // A 503 that names the link feature is a clear no, just like the 404, and so an answer and not
    // an error.
    rig.service->add_fault(testing::reply("/v1/link/poll", 503, link_err_body("device_link_unavailable"), 1));
    EXPECT_EQ(probe_device_link(rig.service->address()), false);
    rig.service->add_fault(testing::reply("/v1/link/poll", 200, "{}", 1));
    const auto ok = probe_device_link(rig.service->address());
    // This checks that there is no value at all, not that the value is false. A 200 to an empty
    // object is not what the link route answers, so the probe claims neither yes nor no and
    // reports the status it got.
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error().kind, LinkErrorKind::HttpStatus);
    EXPECT_EQ(ok.error().status, 200);
    // A plain http address that is not loopback gives a transport error with a detail of its own,
    // 10, apart from the 13 and 14 seen above.
    EXPECT_EQ(probe_device_link("http://example.com").error().kind, LinkErrorKind::Transport);
    EXPECT_EQ(probe_device_link("http://example.com").error().detail, 10u);
}

}  // namespace
}  // namespace velqa::storenet
