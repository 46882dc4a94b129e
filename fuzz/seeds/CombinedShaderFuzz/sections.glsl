A
#vertex
B
#fragment
C
