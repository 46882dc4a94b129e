#pragma once
// InstancedDrawLog: every glDrawElementsInstanced made while an instance
// lives, as (index count, instances), through a shim in the GL entry-point
// table. The light volume's 144 indices and a model submesh's index count
// tell the light pass's draws from the model pass's. One log at a time, on
// the thread whose context is current.
#include <cstdint>
#include <vector>

#include "app/opengl/GlEntryPoints.h"

class InstancedDrawLog {
public:
    struct Draw {
        int32_t indices;
        int32_t instances;
    };

    InstancedDrawLog() : saved_(gl.glDrawElementsInstanced)
    {
        Active() = this;
        if (saved_)
            gl.glDrawElementsInstanced = &Shim;
    }
    ~InstancedDrawLog()
    {
        gl.glDrawElementsInstanced = saved_;
        Active() = nullptr;
    }
    InstancedDrawLog(const InstancedDrawLog&) = delete;
    InstancedDrawLog& operator=(const InstancedDrawLog&) = delete;

    // The draws of that many indices.
    std::vector<Draw> Of(int32_t indices) const
    {
        std::vector<Draw> matching;
        for (const Draw& draw : draws_)
            if (draw.indices == indices)
                matching.push_back(draw);
        return matching;
    }
    void Clear() { draws_.clear(); }

private:
    using Entry = void (*)(GLenum, GLsizei, GLenum, const void*, GLsizei);

    static InstancedDrawLog*& Active()
    {
        static InstancedDrawLog* active = nullptr;
        return active;
    }
    static void Shim(GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei instances)
    {
        InstancedDrawLog* log = Active();
        log->draws_.push_back(Draw{int32_t(count), int32_t(instances)});
        log->saved_(mode, count, type, indices, instances);
    }

    Entry saved_;
    std::vector<Draw> draws_;
};
