#pragma once
// DepthStateCalls: how many glDepthMask and glDepthFunc calls reach the
// driver while an instance lives, through shims in the GL entry-point table.
// The device's state cache lets only changes through, so these are the
// frame's depth state changes. One at a time, on the thread whose context is
// current.
#include <cstdint>

#include "app/opengl/GlEntryPoints.h"

class DepthStateCalls {
public:
    DepthStateCalls() : savedMask_(gl.glDepthMask), savedFunction_(gl.glDepthFunc)
    {
        Active() = this;
        if (savedMask_)
            gl.glDepthMask = &MaskShim;
        if (savedFunction_)
            gl.glDepthFunc = &FunctionShim;
    }
    ~DepthStateCalls()
    {
        gl.glDepthMask = savedMask_;
        gl.glDepthFunc = savedFunction_;
        Active() = nullptr;
    }
    DepthStateCalls(const DepthStateCalls&) = delete;
    DepthStateCalls& operator=(const DepthStateCalls&) = delete;

    int32_t Masks() const { return masks_; }
    int32_t Functions() const { return functions_; }

private:
    static DepthStateCalls*& Active()
    {
        static DepthStateCalls* active = nullptr;
        return active;
    }
    static void MaskShim(GLboolean flag)
    {
        DepthStateCalls* calls = Active();
        ++calls->masks_;
        calls->savedMask_(flag);
    }
    static void FunctionShim(GLenum function)
    {
        DepthStateCalls* calls = Active();
        ++calls->functions_;
        calls->savedFunction_(function);
    }

    void (*savedMask_)(GLboolean);
    void (*savedFunction_)(GLenum);
    int32_t masks_ = 0;
    int32_t functions_ = 0;
};
