#include "rewriter/RewriteFolder.h"

#include "rewriter/CInfRewriter.h"
#include "rewriter/Messages.h"

bool RewriteFolder(const std::string& folder, const MessageSink& show)
{
    CInfRewriter job(folder);
    if (!job.CollectInfFiles()) {
        show(kMsgNoInfFound);
        return false;
    }
    if (!job.RewriteAll()) {
        show(kMsgRewriteFailed);
        return false;
    }
    return true;
}
