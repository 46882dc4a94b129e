#version 140
#common
uniform vec4 c;#vertex x
#fragment
#common
