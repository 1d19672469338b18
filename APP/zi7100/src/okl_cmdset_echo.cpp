// EXT-ECHO-CMD: the notification lines the main application sends through the servers,
// turned into the line each client receives. Runs while the device is busy too.
#include <string>

#include "okl_cmdset_intra.h"
#include "okl_cmdset_subfunc.h"
#include "okl_cmdset_text.h"

void okl_cmdset_echo_command(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    std::string text = s->commandMessage.currentParameters;
    const size_t comma = text.find(',');
    if (comma == std::string::npos)
        return;
    // The notification name takes the place of the command word; a '!' sets a status
    // word apart ("LOAD,5,1,3!OK" reads "LOAD 5,1,3 OK").
    text[comma] = ' ';
    const size_t bang = text.find('!');
    if (bang != std::string::npos)
        text[bang] = ' ';
    oklq7::emit(s, oklq7::fmt("~%02d@%s\r\n", s->responseMessage.deviceAddress, text.c_str()));
}
