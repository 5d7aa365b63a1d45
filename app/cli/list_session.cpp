/*
 * Runs the bus listing on its device thread and, once it finishes, prints each unit it saw and
 * each cause found on USB alone, then finishes as Listed.
 */
#include "app/cli/list_session.h"

ListSession::ListSession(CommandOutput &output, int wait_ms) : CommandSession(output, wait_ms)
{
    connect(&listing, &QThread::finished, this, &ListSession::on_listing_finished);
}

void ListSession::start()
{
    keep_waiting();
    listing.start();
}

void ListSession::on_listing_finished()
{
    listing.wait();
    // A session already over, or a listing that found nothing, returns here without any result.
    if (over() || (listing.entries().empty() && listing.on_usb_only().empty()))
        return;
    for (const SeenUnit &entry : listing.entries())
        output.listed(entry);
    for (const UsbCause &cause : listing.on_usb_only())
        output.listed_on_usb(cause);
    finish(CommandResult::Listed);
}
