!include a.i
[in]
!include sub/b.i
[]
!include self.i
!include c1.i
!include bad.i
!include d.i
