#pragma once
// A page of the things web applications do beyond their own window: links
// and scripts that open new windows, and downloads (GET /links, and GET /
// too when VELKIN_LINKS_PAGE=1), served with the downloads it links to.
//
//   GET /download?name=<suggested>&body=<bytes>   an attachment named <suggested>
//   GET /download?...&fail=1                      breaks off after a part of it
//   GET /download?...&raw=1                       the name's bytes as they are in filename="..."
//                                                 (else encoded in filename*)
//   GET /download?...&decoy=<other>               filename="<other>" beside filename*
//   GET /download?...&later_to=<url>              the same query asked again: a redirect to <url>
//   GET /redirect?to=<url>                        a redirect (302) to <url>
//   GET /set-cookie?name=<n>&value=<v>            sets the HttpOnly cookie <n>=<v> for the origin
//   GET /set-cookie?...&max_age=<s>               the same, kept for <s> seconds (Max-Age)
//   GET /service-worker.js                        a service worker that answers every
//                                                 navigation with a magenta page of its own

#include <httplib.h>

namespace velkin {

void add_link_routes(httplib::Server& server);

}  // namespace velkin
