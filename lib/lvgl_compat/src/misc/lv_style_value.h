// Inside the toolkit: building a style value from a typed setter argument.
#pragma once
#define LV_MKV_NUM(x) v.num = (int32_t)(x)
#define LV_MKV_PTR(x) v.ptr = (const void *)(x)
#define LV_MKV_COLOR(x) v.color = (x)
